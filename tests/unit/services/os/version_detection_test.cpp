// Version detection against fixture release files and a stand-in lsb_release found on PATH,
// run as real processes the way start-up runs them.
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "services/os/os_version.h"
#include "services/os/version_detection.h"

namespace tavro::services::os {
namespace {

namespace fs = std::filesystem;

// A non-zero status makes detection ignore the output; see the "lsb_release fails" case.
struct LsbRelease {
  std::string output;
  int status = 0;
};

struct Case {
  const char* what;
  std::optional<LsbRelease> lsb;                 // nothing: no lsb_release on PATH
  std::map<std::string, std::string> files;      // release files under the fixture root
  const char* expected;
};

// The preamble line comes before the fields; the Release line "22.04" is expected to become
// "22.4.0".
const char kUbuntu[] =
    "No LSB modules are available.\nDistributor ID:\tUbuntu\nDescription:\tUbuntu 22.04.3 LTS\n"
    "Release:\t22.04\nCodename:\tjammy\n";

// lsb_release wins when it exits 0 and its distributor matches a known name exactly; otherwise the
// release files decide. os-release counts only when ID (not ID_LIKE) is known and VERSION_ID is
// present, and an unknown ID passes to the next file. os-release is read before alpine-release,
// and mariner-release before centos-release. A release word that starts or ends with a dot gives
// "Unknown", while other non-numeric text such as "n/a" is kept.
const Case kCases[] = {
    {"lsb_release: Ubuntu 22.04", LsbRelease{kUbuntu}, {}, "22.4.0"},
    {"lsb_release: rolling", LsbRelease{"Distributor ID:\tArch\nRelease:\trolling\n"}, {}, "Rolling Release"},
    {"lsb_release: Manjaro-ARM keeps its dash", LsbRelease{"Distributor ID:\tManjaro-ARM\nRelease:\t23.02\n"},
     {}, "23.2.0"},
    {"lsb_release: release that is no number", LsbRelease{"Distributor ID:\tDebian\nRelease:\tn/a\n"}, {}, "n/a"},
    {"lsb_release: release word starting with a dot",
     LsbRelease{"Distributor ID:\tDebian\nRelease:\t.12\n"}, {}, "Unknown"},
    {"lsb_release: release word ending with a dot",
     LsbRelease{"Distributor ID:\tDebian\nRelease:\t12.\n"}, {}, "Unknown"},
    {"lsb_release: no release line", LsbRelease{"Distributor ID:\tDebian\n"}, {}, "Unknown"},
    {"lsb_release: distributor compared case-sensitively",
     LsbRelease{"Distributor ID:\tubuntu\nRelease:\t22.04\n"}, {{"/etc/alpine-release", "3.18.4\n"}}, "3.18.4"},
    {"lsb_release: unknown distributor leaves it to the files",
     LsbRelease{"Distributor ID:\tSlackware\nRelease:\t15.0\n"}, {{"/etc/os-release", "ID=fedora\nVERSION_ID=39\n"}},
     "39.0.0"},
    {"lsb_release fails: the files decide", LsbRelease{kUbuntu, 3}, {{"/etc/os-release", "ID=fedora\nVERSION_ID=39\n"}},
     "39.0.0"},
    {"no lsb_release: os-release", std::nullopt, {{"/etc/os-release", "NAME=Fedora\nID=fedora\nVERSION_ID=39\n"}},
     "39.0.0"},
    {"four numbers are other text", std::nullopt, {{"/etc/os-release", "ID=fedora\nVERSION_ID=12.1.2.3\n"}},
     "12.1.2.3"},
    {"quoted values", std::nullopt, {{"/etc/os-release", "ID=\"rhel\"\nVERSION_ID=\"9.2\"\n"}}, "9.2.0"},
    {"ID_LIKE is not ID", std::nullopt, {{"/etc/os-release", "ID_LIKE=debian\nVERSION_ID=1\n"}}, "Unknown"},
    {"known ID without a version", std::nullopt, {{"/etc/os-release", "ID=ubuntu\n"}}, "Unknown"},
    {"unknown ID and nothing else", std::nullopt, {{"/etc/os-release", "ID=gentoo\nVERSION_ID=2.14\n"}}, "Unknown"},
    {"unknown ID: the next file decides", std::nullopt,
     {{"/etc/os-release", "ID=gentoo\n"}, {"/etc/centos-release", "CentOS Linux release 7.9.2009 (Core)\n"}},
     "7.9.2009"},
    {"os-release comes first", std::nullopt,
     {{"/etc/os-release", "ID=debian\nVERSION_ID=\"12\"\n"}, {"/etc/alpine-release", "3.18.4\n"}}, "12.0.0"},
    {"mariner", std::nullopt, {{"/etc/mariner-release", "CBL-Mariner 2.0.20230630\n"}}, "2.0.20230630"},
    {"mariner before centos", std::nullopt,
     {{"/etc/mariner-release", "CBL-Mariner 2.0\n"}, {"/etc/centos-release", "CentOS release 8\n"}}, "2.0.0"},
    {"fedora-release", std::nullopt, {{"/etc/fedora-release", "Fedora release 39 (Thirty Nine)\n"}}, "39.0.0"},
    {"fedora-release without a release word", std::nullopt, {{"/etc/fedora-release", "Fedora\n"}}, "Unknown"},
    {"alpine-release", std::nullopt, {{"/etc/alpine-release", "  3.18.4\n"}}, "3.18.4"},
    {"empty alpine-release", std::nullopt, {{"/etc/alpine-release", ""}}, "Unknown"},
    {"redhat-release", std::nullopt, {{"/etc/redhat-release", "Red Hat Enterprise Linux release 9.2 (Plow)\n"}},
     "9.2.0"},
    {"nothing readable", std::nullopt, {}, "Unknown"},
};

class VersionDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_mkdtemp fills in the XXXXXX in place, so pattern then names the created directory.
    char pattern[] = "/tmp/tavro-os-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    root_ = pattern;
    // detect replaces PATH, so it is saved here; an unset PATH is later restored as an empty one.
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(root_);
  }

  void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // Each case gets its own directory, so files from one case never reach the next.
  std::string detect(const Case& c, const std::string& dir) {
    fs::path bin = fs::path(dir) / "bin";
    fs::create_directories(bin);
    if (c.lsb) {
      // Shell built-ins only: PATH holds nothing else.
      write(bin / "lsb_release", "#!/bin/sh\n[ \"$1\" = -a ] || exit 9\nprintf '%s' '" + c.lsb->output + "'\nexit " +
                                     std::to_string(c.lsb->status) + "\n");
      // owner_all gives the execute bit the shell needs to run the file.
      fs::permissions(bin / "lsb_release", fs::perms::owner_all);
    }
    // dir + file is used, not dir / file, because the file names are absolute and / would discard
    // dir.
    for (const auto& [file, content] : c.files) write(fs::path(dir + file), content);
    setenv("PATH", bin.c_str(), 1);
    return detect_os_version(system_version_sources(dir));
  }

  std::string root_, saved_path_;
};

TEST_F(VersionDetection, ReportsAndReleaseFiles) {
  int n = 0;
  for (const Case& c : kCases) {
    std::string dir = root_ + "/" + std::to_string(n++);
    EXPECT_EQ(detect(c, dir), c.expected) << c.what;
  }
}

TEST_F(VersionDetection, UnreadableAndOddFilesDecideNothing) {
  // A directory where a file should be, and bytes that are not text.
  fs::create_directories(root_ + "/etc/os-release");
  write(root_ + "/etc/centos-release", "CentOS release \xff\xfe (x)\n");
  setenv("PATH", (root_ + "/nowhere").c_str(), 1);
  // os-release is a directory and no lsb_release is on PATH, so the centos file decides. Its word
  // after "release" is not numeric, so it is kept exactly as written.
  EXPECT_EQ(detect_os_version(system_version_sources(root_)), "\xff\xfe");
}

// Stands in for lsb_release until the test lets it answer.
struct HeldReport {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::optional<std::string> output;
};

// Here lsb_release waits on report, and only /etc/os-release can be read, holding os_release. The
// lambda owns report through the shared_ptr, so report outlives the detection thread.
VersionSources sources_with(std::shared_ptr<HeldReport> report, std::string os_release) {
  return {
      .lsb_release = [report] {
        report->released.wait();
        return report->output;
      },
      .read_file = [os_release](std::string_view path) -> std::optional<std::string> {
        if (path == "/etc/os-release") return os_release;
        return std::nullopt;
      },
  };
}

// The full answer counts only if it arrives within the bound and names a known distributor.
// Otherwise the os-release fixture decides, giving "12.0.0".
TEST(SettledVersion, TheReportWhenItComesInTimeElseTheReleaseFiles) {
  const char kDebian[] = "ID=debian\nVERSION_ID=\"12\"\n";
  struct Case {
    const char* what;
    bool answers;  // lsb_release answers before the wait
    std::optional<std::string> output;
    const char* expected;
  } cases[] = {
      {"report in time", true, "Distributor ID:\tUbuntu\nRelease:\t22.04\n", "22.4.0"},
      {"report names an unknown distributor", true, "Distributor ID:\tSlackware\nRelease:\t15.0\n", "12.0.0"},
      {"lsb_release failed", true, std::nullopt, "12.0.0"},
      {"lsb_release hangs", false, "Distributor ID:\tUbuntu\nRelease:\t22.04\n", "12.0.0"},
  };
  for (const auto& c : cases) {
    auto report = std::make_shared<HeldReport>();
    report->output = c.output;
    // start_version_detection runs the callback once its own work is finished, so waiting on after
    // tells the loop the thread is done.
    auto after = std::make_shared<std::promise<void>>();
    auto detection =
        start_version_detection(sources_with(report, kDebian), [after] { after->set_value(); });
    if (c.answers) report->release.set_value();
    // A hung report leaves the release files' answer; the short bound must only ever pass it over
    // lsb_release, never race the reading of the files.
    if (!c.answers) detection.release_files.wait();
    // Long enough for any answer that was let through; a hung one is waited for that long.
    EXPECT_EQ(settled_version(detection, c.answers ? std::chrono::seconds(30) : std::chrono::milliseconds(20)),
              c.expected)
        << c.what;
    if (!c.answers) report->release.set_value();
    after->get_future().wait();  // the thread is done with `report` before the next case
  }
}

// getconf and uname come after the version is handed over: the page never waits for them.
TEST(SettledVersion, TheOtherProgramsRunAfterTheVersionIsHandedOver) {
  auto report = std::make_shared<HeldReport>();
  report->output = "Distributor ID:\tUbuntu\nRelease:\t22.04\n";
  report->release.set_value();
  std::promise<bool> version_ready_then;
  auto ready = version_ready_then.get_future();
  std::shared_future<std::string> version;
  std::promise<void> started;
  auto start_seen = started.get_future().share();
  // The callback waits until version has been assigned, then records whether the version future
  // was already ready at that point.
  auto detection = start_version_detection(sources_with(report, ""), [&] {
    start_seen.wait();
    version_ready_then.set_value(version.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
  });
  // version can only be assigned after start_version_detection returns; this is why the callback
  // waits on the started gate.
  version = detection.version;
  started.set_value();
  // True means the version was settled before the callback ran.
  EXPECT_TRUE(ready.get());
  EXPECT_EQ(detection.version.get(), "22.4.0");
}

// Nothing at all by the deadline: a file that cannot be read in time (a hung mount).
TEST(SettledVersion, NothingInTimeIsUnknown) {
  // Neither promise is ever set, so after 10 ms the answer is "Unknown".
  std::promise<std::string> files, full;
  EXPECT_EQ(settled_version({files.get_future().share(), full.get_future().share()}, std::chrono::milliseconds(10)),
            "Unknown");
}

// Surrounding whitespace is trimmed, and one leading "+" is allowed. One to three dot-separated
// numbers that fit in 64 bits are padded to three parts, with leading zeros dropped ("22.04" gives
// "22.4.0"). Four parts, empty parts, signs elsewhere, letters and inner spaces leave the text as
// it is. Blank text gives "Unknown". 18446744073709551615 is the largest 64-bit unsigned value;
// one more overflows and is kept as text.
TEST(NumericVersion, Rule) {
  const std::pair<const char*, const char*> cases[] = {
      {"22.04", "22.4.0"},     {"39", "39.0.0"},         {"+1.2", "1.2.0"},     {" 7.9.2009\n", "7.9.2009"},
      {"0.0.0", "0.0.0"},      {"12.1.2.3", "12.1.2.3"}, {"22.", "22."},        {"1..2", "1..2"},
      {"v1", "v1"},            {"-1", "-1"},             {"++1", "++1"},        {"1.+2", "1.+2"},
      {"1 2", "1 2"},          {"", "Unknown"},          {" \t\n", "Unknown"},
      {"18446744073709551615", "18446744073709551615.0.0"},
      {"18446744073709551616", "18446744073709551616"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(numeric_version_text(text), expected) << '"' << text << '"';
}

}  // namespace
}  // namespace tavro::services::os
