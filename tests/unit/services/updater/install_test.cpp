#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <latch>
#include <thread>

#include "../../../support/cannot_run.h"
#include "../../../support/log_capture.h"
#include "install_fixture.h"
#include "services/updater/appimage_install.h"
#include "services/updater/installations.h"
#include "services/updater/package_install.h"
#include "services/updater/privileged_install.h"
#include "services/updater/work_directory.h"
#include "support/utf8.h"

namespace tavro::services::updater {
namespace {

using namespace testing;

constexpr char kElf[] = "\x7f" "ELF new release";

struct AppImageFixture : ::testing::Test {
  Scratch scratch;
  fs::path program = scratch.app / "Tavro.AppImage";
  void SetUp() override { write_file(program, "old program", 0751); }
  // Only the program is left in its directory: no temporary file, no backup.
  void expect_only_program() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(scratch.app)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tavro.AppImage"});
    EXPECT_EQ(scratch.leftovers(), 0u);
  }
};

TEST_F(AppImageFixture, PlainArtifactReplacesTheProgramKeepingItsPermissionBits) {
  ASSERT_TRUE(replace_appimage(bytes_of(kElf), program));
  EXPECT_EQ(read_file(program), kElf);
  EXPECT_EQ(mode_of(program), 0751u);
  expect_only_program();
}

TEST_F(AppImageFixture, ArchiveInstallsItsFirstRegularAppImageEntry) {
  auto archive = tar_gz({
      {.path = "README", .content = "read me"},
      {.path = "dir.AppImage", .mode = 0755, .type = AE_IFDIR},
      {.path = "link.AppImage", .type = AE_IFLNK, .link_target = "/bin/sh"},
      {.path = ".AppImage", .content = "hidden, no extension"},
      {.path = "bundle/Tavro_1.0.4.AppImage", .content = "new program", .mode = 0705},
      {.path = "Other.AppImage", .content = "second"},
  });
  ASSERT_TRUE(replace_appimage(archive, program));
  EXPECT_EQ(read_file(program), "new program");
  EXPECT_EQ(mode_of(program), 0705u);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);  // the entry's modification time
  expect_only_program();
}

TEST_F(AppImageFixture, ArchiveEntryKeepsOnlyItsReadWriteAndExecuteBits) {
  struct Case {
    mode_t entry, installed;
  };
  const Case cases[] = {{04755, 0755}, {02711, 0711}, {06750, 0750}, {01777, 0777}, {0500, 0500}};
  for (const auto& c : cases) {
    ASSERT_TRUE(replace_appimage(tar_gz({{.path = "Tavro.AppImage", .content = "new", .mode = c.entry}}), program));
    EXPECT_EQ(mode_of(program), c.installed) << std::oct << c.entry;
  }
  expect_only_program();
}

TEST_F(AppImageFixture, FailuresPutTheOldProgramBack) {
  auto good = tar_gz({{.path = "Tavro.AppImage", .content = std::string(200000, 'n')}});
  auto truncated = good;
  truncated.resize(truncated.size() / 2);
  struct Case {
    const char* what;
    std::vector<uint8_t> artifact;
    const char* error;  // nullptr: any text from the archive reader
  };
  const Case cases[] = {
      {"lower-case extension", tar_gz({{.path = "Tavro.appimage", .content = "x"}}),
       "binary for the current target not found in the archive"},
      {"only a link", tar_gz({{.path = "Tavro.AppImage", .type = AE_IFLNK, .link_target = "/bin/sh"}}),
       "binary for the current target not found in the archive"},
      {"gzip magic, then garbage", bytes_of("\x1f\x8b\x08 not really gzip"),
       "binary for the current target not found in the archive"},
      {"entry cut short", truncated, nullptr},
  };
  for (const auto& c : cases) {
    Status s = replace_appimage(c.artifact, program);
    ASSERT_FALSE(s) << c.what;
    if (c.error) {
      EXPECT_EQ(s.error(), c.error) << c.what;
    }
    EXPECT_EQ(read_file(program), "old program") << c.what;
    EXPECT_EQ(mode_of(program), 0751u) << c.what;
    expect_only_program();
  }
}

TEST_F(AppImageFixture, WorkingDirectoryGoesWhereTheProgramsDeviceIs) {
  // /proc is another file system than any scratch directory: both first candidates are skipped.
  ::setenv("TMPDIR", "/proc", 1);
  Status s = replace_appimage(bytes_of(kElf), program);
  // /proc refuses new directories: the first candidate's failure ends the installation.
  ASSERT_FALSE(s);
  EXPECT_EQ(read_file(program), "old program");

  struct stat shm {}, app {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(scratch.app.c_str(), &app) != 0 || shm.st_dev == app.st_dev)
    TAVRO_CANNOT_RUN("no temporary file system apart from the scratch directory");
  ::setenv("TMPDIR", "/dev/shm", 1);  // another file system: skipped for the cache directory
  ASSERT_TRUE(replace_appimage(bytes_of(kElf), program));
  EXPECT_EQ(read_file(program), kElf);
}

TEST_F(AppImageFixture, InstallationsStartedTogetherRunOneAfterTheOther) {
  // Side by side, one would find the program file moved away by the other.
  const std::string artifacts[2] = {std::string(kElf) + " one", std::string(kElf) + " two"};
  for (int round = 0; round < 20; ++round) {
    std::latch start(2);
    Status results[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = install_update(bytes_of(artifacts[i]), program, BundleKind::AppImage);
      });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(results[0]) << results[0].error();
    ASSERT_TRUE(results[1]) << results[1].error();
    std::string now = read_file(program);
    ASSERT_TRUE(now == artifacts[0] || now == artifacts[1]) << now;
  }
  expect_only_program();
}

// What an exit does to an installation still under way.
TEST_F(AppImageFixture, ExitWaitsForASwapUnderWayThenRemovesTheWorkingDirectories) {
  fs::path work = scratch.tmp / "tavro-update-backup-test";
  fs::create_directories(work);
  write_file(work / "new_app.AppImage", "new program", 0751);
  Installations running;
  ASSERT_TRUE(running.keep(work));

  // Held past the bound: nothing is removed, since the backup may be the only program left.
  {
    auto swap = running.begin_swap();
    ASSERT_TRUE(swap.owns_lock());
    std::thread([&] { running.settle_for_exit(std::chrono::milliseconds(100)); }).join();
    EXPECT_TRUE(fs::exists(work / "new_app.AppImage"));
  }
  Installations exiting;
  ASSERT_TRUE(exiting.keep(work));
  std::thread settle;
  {
    // The swap finishes while the exit waits for it; then its directory goes.
    auto swap = exiting.begin_swap();
    settle = std::thread([&] { exiting.settle_for_exit(std::chrono::seconds(60)); });
    while (!exiting.exiting()) std::this_thread::yield();
    fs::rename(program, work / "current_app.AppImage");
    fs::rename(work / "new_app.AppImage", program);
  }
  settle.join();
  EXPECT_EQ(read_file(program), "new program");
  EXPECT_FALSE(fs::exists(work));

  // Afterwards no installation starts or swaps.
  EXPECT_FALSE(exiting.keep(work));
  EXPECT_FALSE(exiting.begin_swap().owns_lock());
  Status s = replace_appimage(bytes_of(kElf), program, exiting);
  EXPECT_EQ(s ? "" : s.error(), kExiting);
  EXPECT_EQ(read_file(program), "new program");
  expect_only_program();
}

// What the program path holds at each moment an installation passes: at no moment may it
// lack a whole program, unless the file system cannot exchange two names.
TEST_F(AppImageFixture, ProgramPathHoldsAWholeProgramAtEveryMoment) {
  const std::string fresh = std::string(kElf) + std::string(100000, 'n');
  using Seen = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    bool two_renames;
    Seen expected;
  };
  const Case cases[] = {
      {false,
       {{"before-write", "old program"}, {"mid-write", "old program"}, {"written", "old program"},
        {"swapped", fresh}}},
      {true,
       {{"before-write", "old program"}, {"mid-write", "old program"}, {"written", "old program"},
        {"between-renames", "(none)"}, {"swapped", fresh}}},
  };
  for (const auto& c : cases) {
    write_file(program, "old program", 0751);
    Seen seen;
    InstallProbe probe{.two_renames = c.two_renames, .at = [&](std::string_view moment) {
                         seen.emplace_back(moment, fs::exists(program) ? read_file(program) : "(none)");
                       }};
    ASSERT_TRUE(replace_appimage(bytes_of(fresh), program, installations(), probe));
    EXPECT_EQ(seen, c.expected) << "two renames: " << c.two_renames;
    EXPECT_EQ(mode_of(program), 0751u);
    expect_only_program();
  }
}

TEST_F(AppImageFixture, FailedSecondRenamePutsTheOldProgramBack) {
  InstallProbe probe{.two_renames = true, .at = [&](std::string_view moment) {
                       if (moment != "between-renames") return;
                       for (auto& dir : fs::directory_iterator(scratch.tmp)) fs::remove(dir.path() / "new_app.AppImage");
                     }};
  Status s = replace_appimage(bytes_of(kElf), program, installations(), probe);
  EXPECT_EQ(s ? "" : s.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(program), "old program");
  expect_only_program();
}

// An exit that begins while an installation is about to write stops it there: no file
// appears in the directory the exit removes.
TEST_F(AppImageFixture, NoFileIsCreatedOnceTheExitBegan) {
  Installations running;
  InstallProbe probe{.at = [&](std::string_view moment) {
    if (moment == "before-write") running.settle_for_exit(std::chrono::seconds(60));
  }};
  Status s = replace_appimage(bytes_of(kElf), program, running, probe);
  EXPECT_EQ(s ? "" : s.error(), kExiting);
  EXPECT_EQ(read_file(program), "old program");
  expect_only_program();
}

// What an installation that never ended (a killed process) left goes with the next one;
// nothing else does.
TEST_F(AppImageFixture, NextInstallationClearsWhatAKilledOneLeft) {
  auto dir_with = [](const fs::path& dir, std::vector<std::string> files) {
    fs::create_directories(dir);
    for (const auto& f : files) write_file(dir / f, "left " + f);
    return dir;
  };
  const fs::path gone[] = {
      dir_with(scratch.tmp / "tavro-update-backup-a1B2c3", {"new_app.AppImage"}),
      dir_with(scratch.cache / "tavro-update-backup-Zz9900", {"current_app.AppImage", "new_app.AppImage"}),
      dir_with(scratch.app / "tavro-update-backup-qwerty", {"current_app.AppImage"}),
  };
  // The program path holds a program: the old one left beside it is not the only copy.
  for (const auto& dir : {gone[1], gone[2]}) write_file(dir / kProgramRecordFile, program.string());
  const fs::path stays[] = {
      dir_with(scratch.tmp / "tavro-update-backup-empty0", {}),  // may be one just made
      dir_with(scratch.tmp / "tavro-update-backup-short", {"new_app.AppImage"}),
      dir_with(scratch.tmp / "tavro-update-backup-toolong", {"new_app.AppImage"}),
      dir_with(scratch.tmp / "tavro-update-deb-package-abcdef", {"new_app.AppImage"}),
      dir_with(scratch.tmp / "tavro-update-backup-held00", {"new_app.AppImage"}),
      dir_with(scratch.root / "elsewhere", {"new_app.AppImage"}),
  };
  fs::create_directory_symlink(scratch.root / "elsewhere", scratch.tmp / "tavro-update-backup-linked");
  // Someone else's file among ours: ours goes, the directory and theirs stay.
  const fs::path mixed = dir_with(scratch.tmp / "tavro-update-backup-mixed0", {"new_app.AppImage", "notes"});
  auto claim = claim_work_directory(scratch.tmp / "tavro-update-backup-held00");
  ASSERT_TRUE(claim);

  ASSERT_TRUE(replace_appimage(bytes_of(kElf), program));
  EXPECT_EQ(read_file(program), kElf);
  for (const auto& dir : gone) EXPECT_FALSE(fs::exists(dir)) << dir;
  for (const auto& dir : stays) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    if (dir.filename() != "tavro-update-backup-empty0") {
      EXPECT_EQ(read_file(dir / "new_app.AppImage"), "left new_app.AppImage") << dir;
    }
  }
  EXPECT_TRUE(fs::is_symlink(scratch.tmp / "tavro-update-backup-linked"));
  EXPECT_FALSE(fs::exists(mixed / "new_app.AppImage"));
  EXPECT_EQ(read_file(mixed / "notes"), "left notes");
  if (::geteuid() == 0) {
    // Another user's directory of that name is never touched.
    fs::path theirs = dir_with(scratch.tmp / "tavro-update-backup-theirs", {"new_app.AppImage"});
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(replace_appimage(bytes_of(kElf), program));
    EXPECT_TRUE(fs::exists(theirs / "new_app.AppImage"));
  }
}

// What the program path holds now, for the tables below.
std::string holding(const fs::path& path) {
  if (fs::is_symlink(path)) return "(link)";
  if (!fs::exists(path)) return "(none)";
  return fs::is_directory(path) ? "(directory)" : read_file(path);
}

// The only leftover working directory in the scratch's temporary directory.
fs::path only_leftover(const Scratch& scratch) {
  std::vector<fs::path> dirs(fs::directory_iterator(scratch.tmp), {});
  return dirs.size() == 1 ? dirs[0] : fs::path();
}

// A directory a dead installation left holding the old program of `Left.AppImage`, whose path
// is empty: that program goes back to its path, as a plain file of this user's and never over
// anything; when that cannot be done or judged, the directory stays as it is.
TEST_F(AppImageFixture, LeftOldProgramGoesBackOnlyToAnEmptyProgramPath) {
  const fs::path left = scratch.app / "Left.AppImage";
  const fs::path dir = scratch.tmp / "tavro-update-backup-Left00";
  const fs::path copy = dir / "current_app.AppImage", record = dir / kProgramRecordFile;
  struct Case {
    const char* what;
    std::function<void()> change;  // made to the directory as a killed installation left it
    std::string left_holds;        // afterwards
    bool kept;
  };
  const Case cases[] = {
      {"as left", [] {}, "old program", false},
      {"a file at the program path", [&] { write_file(left, "put there"); }, "put there", false},
      {"a directory at the program path", [&] { fs::create_directory(left); }, "(directory)", true},
      {"a program path that cannot be looked at", [&] { write_file(record, (program / "x").string()); }, "(none)",
       true},
      {"no record", [&] { fs::remove(record); }, "(none)", true},
      {"a relative record", [&] { write_file(record, "app/Left.AppImage"); }, "(none)", true},
      {"a record that is a link",
       [&] {
         fs::rename(record, scratch.root / "record");
         fs::create_symlink(scratch.root / "record", record);
       },
       "(none)", true},
      {"a record that is a pipe",
       [&] {
         fs::remove(record);
         ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
       },
       "(none)", true},
      {"an old program that is a link",
       [&] {
         fs::rename(copy, scratch.root / "elsewhere");
         fs::create_symlink(scratch.root / "elsewhere", copy);
       },
       "(none)", true},
  };
  // A relative record would name the program path from here.
  const fs::path saved_cwd = fs::current_path();
  fs::current_path(scratch.root);
  for (const auto& c : cases) {
    fs::create_directories(dir);
    write_file(copy, "old program", 0751);
    write_file(dir / "new_app.AppImage", "new program");
    write_file(record, left.string());
    c.change();
    ASSERT_TRUE(replace_appimage(bytes_of(kElf), program)) << c.what;
    EXPECT_EQ(holding(left), c.left_holds) << c.what;
    if (c.left_holds == "old program") {
      EXPECT_EQ(mode_of(left), 0751u);
    }
    EXPECT_EQ(fs::exists(dir), c.kept) << c.what;
    if (c.kept) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(copy))) << c.what;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::remove_all(left, ignored);
  }
  fs::current_path(saved_cwd);
  if (::geteuid() == 0) {
    // Another user's file under the old program's name is not put anywhere.
    fs::create_directories(dir);
    write_file(copy, "someone else's", 0751);
    write_file(record, left.string());
    ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(replace_appimage(bytes_of(kElf), program));
    EXPECT_EQ(holding(left), "(none)");
    EXPECT_EQ(read_file(copy), "someone else's");
  }
  EXPECT_EQ(read_file(program), kElf);
}

// A client killed between the two renames leaves the program path empty and the old program
// in its working directory; the next installation, in another process, puts it back.
TEST_F(AppImageFixture, KillBetweenTheRenamesNeverCostsTheOldProgram) {
  const fs::path killed = scratch.app / "Killed.AppImage";
  struct Case {
    const char* what;
    fs::path next_program;
    std::vector<uint8_t> next_artifact;
    std::string next_error;
    std::string killed_holds;  // afterwards
  };
  const Case cases[] = {
      {"the same program, failing", killed, tar_gz({{.path = "Tavro.appimage", .content = "x"}}),
       "binary for the current target not found in the archive", "old program"},
      {"the same program", killed, bytes_of(kElf), "", kElf},
      {"another program", program, bytes_of(kElf), "", "old program"},
  };
  for (const auto& c : cases) {
    write_file(killed, "old program", 0751);
    const int status = in_child([&] {
      InstallProbe probe{.two_renames = true, .at = [](std::string_view moment) {
                           if (moment == "between-renames") ::raise(SIGKILL);
                         }};
      (void)replace_appimage(bytes_of("never installed"), killed, installations(), probe);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what;
    ASSERT_EQ(holding(killed), "(none)") << c.what;
    ASSERT_EQ(holding(only_leftover(scratch) / "current_app.AppImage"), "old program") << c.what;

    Status s = replace_appimage(c.next_artifact, c.next_program);
    EXPECT_EQ(s ? "" : s.error(), c.next_error) << c.what;
    EXPECT_EQ(holding(killed), c.killed_holds) << c.what;
    EXPECT_EQ(mode_of(killed), 0751u) << c.what;
    EXPECT_EQ(scratch.leftovers(), 0u) << c.what;
  }
}

// When neither program could go to the program path, the old one is left in the working
// directory: a later process puts it back once the path is free, drops it once a program is
// there again, and otherwise leaves it where the failure said it was.
TEST_F(AppImageFixture, OldProgramLeftAfterAFailedRestoreIsNeverLost) {
  const fs::path stuck = scratch.app / "Stuck.AppImage";
  const fs::path said = scratch.root / "said";
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string stuck_holds;  // after the next installation
    bool kept;
  };
  const Case cases[] = {
      {"the way still blocked", [] {}, "(directory)", true},
      {"the way cleared", [&] { fs::remove_all(stuck); }, "old program", false},
      {"a program put back by hand",
       [&] {
         fs::remove_all(stuck);
         write_file(stuck, "put back");
       },
       "put back", false},
  };
  for (const auto& c : cases) {
    write_file(stuck, "old program", 0751);
    // Between the renames the new program vanishes and a directory takes the program path.
    const int status = in_child([&] {
      InstallProbe probe{.two_renames = true, .at = [&](std::string_view moment) {
                           if (moment != "between-renames") return;
                           fs::remove(only_leftover(scratch) / "new_app.AppImage");
                           fs::create_directory(stuck);
                           write_file(stuck / "in the way", "");
                         }};
      Status s = replace_appimage(bytes_of(kElf), stuck, installations(), probe);
      write_file(said, s ? "" : s.error());
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    const fs::path dir = only_leftover(scratch);
    ASSERT_EQ(read_file(said),
              "failed to install the update and to restore the previous app, which was left at " +
                  (dir / "current_app.AppImage").string());

    c.meanwhile();
    ASSERT_TRUE(replace_appimage(bytes_of(kElf), program)) << c.what;
    EXPECT_EQ(holding(stuck), c.stuck_holds) << c.what;
    EXPECT_EQ(fs::exists(dir), c.kept) << c.what;
    if (c.kept) {
      EXPECT_EQ(read_file(dir / "current_app.AppImage"), "old program") << c.what;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::remove_all(stuck, ignored);
  }
}

TEST_F(AppImageFixture, MissingProgramFileIsTheSystemsError) {
  Status s = replace_appimage(bytes_of(kElf), scratch.app / "gone");
  EXPECT_EQ(s ? "" : s.error(), "No such file or directory (os error 2)");
}

TEST(PackageRecognition, MagicAndLength) {
  std::string deb = "!<arch>\ndebian-binary";
  std::string rpm = std::string("\xED\xAB\xEE\xDB", 4) + std::string(93, '\0');
  struct Case {
    std::string bytes;
    PackageKind kind;
    bool accepted;
  };
  const Case cases[] = {
      {deb, PackageKind::Deb, true},
      {deb + "   2.0\n", PackageKind::Deb, true},
      {deb.substr(0, 20), PackageKind::Deb, false},
      {"!<arch>\ndebian-binarx", PackageKind::Deb, false},
      {rpm, PackageKind::Rpm, true},
      {rpm.substr(0, 96), PackageKind::Rpm, false},
      {deb + std::string(100, ' '), PackageKind::Rpm, false},
      {rpm, PackageKind::Deb, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_package_of_kind(bytes_of(c.bytes), c.kind), c.accepted) << c.bytes.size();
}

struct PackageFixture : ::testing::Test {
  Scratch scratch;
  fs::path program = scratch.app / "tavro";
  std::vector<uint8_t> deb = bytes_of(std::string("!<arch>\ndebian-binary   2.0\n"));
  void SetUp() override { write_file(program, "installed", 0755); }
};

TEST_F(PackageFixture, PackageFileIsNewAndTheOwnersAlone) {
  mode_t saved = ::umask(0);
  fs::path file = scratch.tmp / "package.deb";
  EXPECT_TRUE(write_package_file(file, deb));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_file(file), std::string(deb.begin(), deb.end()));
  ::umask(saved);

  // Whatever is at the path already stays as it is, a link's target included.
  fs::path victim = scratch.root / "victim";
  write_file(victim, "victim", 0644);
  fs::create_symlink(victim, scratch.tmp / "linked.deb");
  write_file(scratch.tmp / "existing.deb", "existing", 0644);
  for (const char* name : {"linked.deb", "existing.deb", "package.deb"}) EXPECT_FALSE(write_package_file(scratch.tmp / name, deb)) << name;
  EXPECT_EQ(read_file(victim), "victim");
  EXPECT_EQ(read_file(scratch.tmp / "existing.deb"), "existing");
}

// The names of the recording tools that ran, in order.
std::vector<std::string> tools_that_ran(const std::string& calls) {
  std::vector<std::string> ran;
  for (size_t at = 0; (at = calls.find("== ", at)) != std::string::npos; at += 3)
    ran.push_back(calls.substr(at + 3, calls.find('\n', at) - at - 3));
  return ran;
}

// A process's state letter from /proc, or 0 when there is no such process.
char process_state(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Waits until `file` exists (it is made by a rename, so whole) and gives its first line;
// empty when it never comes.
std::string await_line(const fs::path& file) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  std::string text = read_file(file);
  return text.substr(0, text.find('\n'));
}

// An exit during a package installation waits for the package tool at work, for a bounded
// time, and never removes its package under it.
TEST_F(PackageFixture, ExitWaitsForThePackageToolAndNeverRemovesItsPackageUnderIt) {
  // pkexec waits for the test, as it would for the user, then says whether its package is there.
  const fs::path gate = scratch.root / "gate", announced = scratch.root / "package", found = scratch.root / "found";
  write_file(scratch.bin / "pkexec",
             "#!/bin/sh\n"
             "echo \"$3\" > \"" + announced.string() + ".new\" && mv \"" + announced.string() + ".new\" \"" +
                 announced.string() + "\"\n"
             "while [ ! -e \"" + gate.string() + "\" ]; do sleep 0.01; done\n"
             "if [ -f \"$3\" ]; then echo present; else echo missing; fi > \"" + found.string() + ".new\"\n"
             "mv \"" + found.string() + ".new\" \"" + found.string() + "\"\n"
             "exit 0\n",
             0755);
  for (bool outlasts_the_bound : {false, true}) {
    SCOPED_TRACE(outlasts_the_bound ? "the tool outlasts the bound" : "the tool ends within the bound");
    for (const auto& f : {gate, announced, found}) fs::remove(f);
    Installations running;
    Status result;
    std::thread install([&] { result = install_system_package(deb, PackageKind::Deb, program, running); });
    const fs::path package = await_line(announced);
    ASSERT_TRUE(!package.empty() && fs::exists(package)) << "pkexec never started";
    if (outlasts_the_bound) {
      running.settle_for_exit(std::chrono::seconds(60), std::chrono::milliseconds(100));
      EXPECT_TRUE(fs::exists(package)) << "removed under a tool still at work";
      write_file(gate, "");
    } else {
      std::thread user([&] {
        running.wait_until_exiting();
        write_file(gate, "");
      });
      running.settle_for_exit(std::chrono::seconds(60), std::chrono::seconds(60));
      // The exit went on only once the tool had done.
      EXPECT_TRUE(fs::exists(found));
      EXPECT_FALSE(fs::exists(package.parent_path()));
      user.join();
    }
    install.join();
    EXPECT_EQ(read_file(found), "present\n");
    EXPECT_TRUE(result) << result.error();
    // Past the bound the directory is left to the cleanup of a later installation.
    EXPECT_EQ(fs::exists(package), outlasts_the_bound);
    EXPECT_FALSE(running.keep(scratch.tmp));
    fs::remove_all(package.parent_path());
  }
  EXPECT_EQ(scratch.leftovers(), 0u);
}

// A password dialog open when the exit begins is closed, and nothing is started after it.
TEST_F(PackageFixture, ExitClosesThePasswordDialogAndStartsNoToolAfterIt) {
  const fs::path shown = scratch.root / "dialog";
  scratch.tool("pkexec", 1);
  write_file(scratch.bin / "zenity",
             "#!/bin/sh\necho $$ > \"" + shown.string() + ".new\" && mv \"" + shown.string() + ".new\" \"" +
                 shown.string() + "\"\nexec sleep 300\n",
             0755);
  scratch.tool("kdialog", 0, "pw");
  scratch.tool("sudo", 0);
  Installations running;
  Status result;
  std::thread install([&] { result = install_system_package(deb, PackageKind::Deb, program, running); });
  const std::string shown_by = await_line(shown);
  ASSERT_FALSE(shown_by.empty()) << "the password dialog never showed";
  const pid_t dialog = std::stoi(shown_by);
  running.settle_for_exit(std::chrono::seconds(60), std::chrono::seconds(30));
  const char state = process_state(dialog);
  EXPECT_TRUE(state == 0 || state == 'Z') << "the dialog is still there, state " << state;
  if (state != 0 && state != 'Z') ::kill(dialog, SIGKILL);
  install.join();
  EXPECT_EQ(result ? "" : result.error(), kExiting);
  EXPECT_EQ(tools_that_ran(scratch.calls()), std::vector<std::string>{"pkexec"});
  EXPECT_EQ(scratch.leftovers(), 0u);

  // Once the exit began no tool starts at all, whichever way is tried.
  fs::remove(scratch.root / "calls");
  Status s = run_privileged_install("dpkg", "-i", (scratch.tmp / "package.deb").string(), running);
  EXPECT_EQ(s ? "" : s.error(), kExiting);
  EXPECT_EQ(scratch.calls(), "");
}

// pkexec tells the test which package it was given, then waits for the gate, as it would
// for the user, and says when it has gone through.
void pkexec_waiting_for(const Scratch& scratch, const fs::path& gate) {
  const std::string told = (scratch.root / "told").string();
  write_file(scratch.bin / "pkexec",
             "#!/bin/sh\necho \"$3\" > \"" + told + ".part\" && mv \"" + told + ".part\" \"" + told + "\"\n"
             "while [ ! -e \"" + gate.string() + "\" ]; do sleep 0.01; done\n"
             ": > \"" + (scratch.root / "through").string() + "\"\nexit 0\n",
             0755);
}

fs::path package_told(const Scratch& scratch) {
  if (!wait_for_file(scratch.root / "told")) return {};
  std::string told = read_file(scratch.root / "told");
  return told.substr(0, told.size() - 1);
}

// Before the exit waits (and only when it will), it lets the caller act: the windows leave
// the screen then, not once the wait is over.
TEST_F(PackageFixture, ExitActsBeforeItWaitsAndOnlyWhenItWill) {
  const fs::path gate = scratch.root / "gate", through = scratch.root / "through";
  pkexec_waiting_for(scratch, gate);
  const auto bound = std::chrono::seconds(60);  // reached only by a failing test

  // Nothing under way: the exit has nothing to wait for.
  {
    Installations idle;
    int acted = 0;
    idle.settle_for_exit(bound, bound, [&] { ++acted; });
    EXPECT_EQ(acted, 0);
  }
  // A package tool at work: it is still running when the caller acts, and the exit then
  // waits for it to end.
  {
    Installations running;
    Status result;
    std::thread install([&] { result = install_system_package(deb, PackageKind::Deb, program, running); });
    const fs::path package = package_told(scratch);
    ASSERT_FALSE(package.empty()) << "pkexec never started";
    std::vector<bool> tool_done_when_acting;
    running.settle_for_exit(bound, bound, [&] {
      tool_done_when_acting.push_back(fs::exists(through));
      write_file(gate, "");
    });
    EXPECT_EQ(tool_done_when_acting, std::vector<bool>{false});
    EXPECT_TRUE(fs::exists(through));
    EXPECT_FALSE(fs::exists(package.parent_path()));
    install.join();
    EXPECT_TRUE(result) << result.error();
  }
  // A swap under way: the caller acts while the exit still waits for it.
  {
    Installations swapping;
    auto swap = swapping.begin_swap();
    std::promise<void> acted;
    std::thread settle([&] { swapping.settle_for_exit(bound, bound, [&] { acted.set_value(); }); });
    EXPECT_EQ(acted.get_future().wait_for(bound), std::future_status::ready);
    swap.unlock();
    settle.join();
  }
  EXPECT_EQ(scratch.leftovers(), 0u);
}

// A package installation killed while the installer runs leaves its directory, package and
// all; the next installation takes it away.
TEST_F(PackageFixture, NextInstallationClearsWhatAKilledOneLeft) {
  const fs::path gate = scratch.root / "gate";
  pkexec_waiting_for(scratch, gate);
  const pid_t child = ::fork();
  if (child == 0) {
    (void)install_system_package(deb, PackageKind::Deb, program);
    ::_exit(0);
  }
  const fs::path package = package_told(scratch);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  write_file(gate, "");
  // The installer outlives the killed process; it must not outlive the test.
  ASSERT_TRUE(wait_for_file(scratch.root / "through"));
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(package)) << package;

  ASSERT_TRUE(install_system_package(deb, PackageKind::Deb, program));
  EXPECT_FALSE(fs::exists(package.parent_path()));
  EXPECT_EQ(scratch.leftovers(), 0u);
}

// Another installation's cleanup, as it runs first, leaves a package whose installer runs.
TEST_F(PackageFixture, PackageOfAnInstallationUnderWayIsNobodysLeftover) {
  const fs::path gate = scratch.root / "gate";
  pkexec_waiting_for(scratch, gate);
  Status result;
  std::thread install([&] { result = install_system_package(deb, PackageKind::Deb, program); });
  const fs::path package = package_told(scratch);
  const char* const names[] = {"package.deb"};
  remove_abandoned_work_directories(work_directory_parents(program), kUpdateDebDirPrefix, {.names = names});
  EXPECT_TRUE(fs::exists(package)) << package;
  write_file(gate, "");
  install.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(scratch.leftovers(), 0u);
}

TEST_F(PackageFixture, WrongKindIsRefusedAndOnlyDebBuildsLogIt) {
  test::LogCapture log;
  Status s = install_update(bytes_of(kElf), program, BundleKind::Deb);
  EXPECT_EQ(s ? "" : s.error(), "invalid updater binary format");
  s = install_update(bytes_of(kElf), program, BundleKind::Rpm);
  EXPECT_EQ(s ? "" : s.error(), "invalid updater binary format");
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, support::log::Level::Warn);
  EXPECT_EQ(records[0].message, "update is not a valid deb package");
  EXPECT_EQ(scratch.leftovers(), 0u);
  EXPECT_TRUE(scratch.calls().empty());
}

TEST_F(PackageFixture, PrivilegedToolsAreTriedInOrder) {
  struct Case {
    const char* what;
    int pkexec, zenity, kdialog, sudo;  // exit statuses; -1: not on PATH
    const char* password;
    std::vector<std::string> expected_calls;  // names of the tools that ran, in order
    const char* error;
  };
  const Case cases[] = {
      {"pkexec accepted", 0, -1, -1, -1, "", {"pkexec"}, nullptr},
      {"zenity password", 1, 0, -1, 0, "  s3cret \n", {"pkexec", "zenity", "sudo"}, nullptr},
      {"kdialog after cancelled zenity", 126, 1, 0, 0, "pw", {"pkexec", "zenity", "kdialog", "sudo"}, nullptr},
      {"no dialog, plain sudo fails", 126, 1, -1, 1, "", {"pkexec", "zenity", "sudo"}, "Failed to install package"},
      {"nothing at all", -1, -1, -1, -1, "", {}, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(scratch.bin);
    fs::create_directories(scratch.bin);
    fs::remove(scratch.root / "calls");
    if (c.pkexec >= 0) scratch.tool("pkexec", c.pkexec);
    if (c.zenity >= 0) scratch.tool("zenity", c.zenity, c.password);
    if (c.kdialog >= 0) scratch.tool("kdialog", c.kdialog, c.password);
    if (c.sudo >= 0) scratch.tool("sudo", c.sudo);
    ::setenv("PATH", scratch.bin.c_str(), 1);  // nothing of the real system
    Status s = install_update(deb, program, BundleKind::Deb);
    ::setenv("PATH", (scratch.bin.string() + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(s ? "" : s.error(), c.error ? c.error : "") << c.what;
    EXPECT_EQ(tools_that_ran(scratch.calls()), c.expected_calls) << c.what;
    EXPECT_EQ(scratch.leftovers(), 0u) << c.what;
  }
}

TEST_F(PackageFixture, PasswordGoesToSudoOnItsInputNeverInItsArguments) {
  scratch.tool("pkexec", 1);
  scratch.tool("zenity", 0, "  s3cret \n");
  scratch.tool("sudo", 0);
  ASSERT_TRUE(install_update(deb, program, BundleKind::Deb));
  std::string calls = scratch.calls();
  size_t sudo = calls.find("== sudo\n");
  ASSERT_NE(sudo, std::string::npos) << calls;
  std::string sudo_call = calls.substr(sudo);
  EXPECT_NE(sudo_call.find("arg: -S\narg: dpkg\narg: -i\narg: " + scratch.tmp.string() + "/tavro-update-deb-package-"),
            std::string::npos)
      << sudo_call;
  EXPECT_NE(sudo_call.find("/package.deb\nstdin: s3cret\n"), std::string::npos) << sudo_call;
  EXPECT_EQ(calls.find("arg: s3cret"), std::string::npos) << calls;
  EXPECT_NE(calls.find("== zenity\narg: --password\narg: --title=Authentication Required\n"
                       "arg: --text=Enter your password to install the update:\n"),
            std::string::npos)
      << calls;
}

// A dialog's output that is not UTF-8 reaches sudo as the whole text would be repaired:
// valid sequences kept, each ill-formed one a single U+FFFD, however the bytes fall.
TEST_F(PackageFixture, PasswordThatIsNotUtf8IsRepairedAsOneText) {
  const std::string cases[] = {
      "pw\xFF",
      "\xC3\xA9t\xC3\xA9\xFE\xE2\x82\xAC \xF0\x9F\x98\x80\xC3",
      "\xE0\x80\x80\x80\x80\x80x\xF0\x9F\x98",
      "a\x80\x80\x80\x80\x80\x80\x80" "b\xF4\x90\x80\x80\xED\xA0\x80\xC2\xA0z",
      "\xF0\x9F\x98\x80\x80\x80\xE2\x82\xF0\x9F\x98\x80",
  };
  scratch.tool("pkexec", 1);
  scratch.tool("sudo", 0);
  for (const auto& password : cases) {
    ASSERT_FALSE(support::is_valid_utf8(password));
    fs::remove(scratch.root / "calls");
    scratch.tool("zenity", 0, password);
    ASSERT_TRUE(install_update(deb, program, BundleKind::Deb));
    std::string fed = "stdin: " + support::to_valid_utf8(password) + "\n";
    EXPECT_NE(scratch.calls().find(fed), std::string::npos) << scratch.calls();
  }
}

TEST_F(PackageFixture, EmptyPasswordIsStillFedAndRpmUsesItsTool) {
  scratch.tool("pkexec", 1);
  scratch.tool("zenity", 0, "");
  scratch.tool("sudo", 0);
  std::string rpm = std::string("\xED\xAB\xEE\xDB", 4) + std::string(93, 'r');
  ASSERT_TRUE(install_update(bytes_of(rpm), program, BundleKind::Rpm));
  std::string calls = scratch.calls();
  EXPECT_NE(calls.find("== pkexec\narg: rpm\narg: -U\narg: " + scratch.tmp.string() + "/tavro-update-rpm-package-"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("== sudo\narg: -S\narg: rpm\narg: -U\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("/package.rpm\nstdin: \n"), std::string::npos) << calls;
}

// sudo with still-valid credentials never reads its input and may be gone before the password
// is written: its exit status decides, not the closed input.
TEST_F(PackageFixture, SudoThatNeverReadsThePasswordIsJudgedByItsStatus) {
  scratch.tool("pkexec", 1);
  // Larger than the socket buffer, so the write is still going when sudo closes its end.
  scratch.tool("zenity", 0, std::string(1 << 20, 'p'));
  write_file(scratch.bin / "sudo", "#!/bin/sh\nexec 0<&-\necho \"== sudo\" >> \"" + (scratch.root / "calls").string() +
             "\"\nexit 0\n", 0755);
  Status s = install_update(deb, program, BundleKind::Deb);
  EXPECT_EQ(s ? "" : s.error(), "");
  EXPECT_EQ(scratch.calls().find("== sudo\n== sudo"), std::string::npos) << "plain sudo ran after a success";
}

// The tools get their standard streams and nothing else of the client's, however a
// descriptor was opened.
TEST_F(PackageFixture, PrivilegedToolsGetNoDescriptorBeyondTheirStandardStreams) {
  fs::path sentinel = scratch.root / "sentinel";
  write_file(sentinel, "");
  int inheritable = ::open(sentinel.c_str(), O_RDONLY);  // no close-on-exec on purpose
  ASSERT_GE(inheritable, 0);
  for (std::string name : {"pkexec", "zenity", "sudo"})
    write_file(scratch.bin / name,
               "#!/bin/sh\n"
               "if [ \"$1\" = -S ]; then echo " + name + " -S; else echo " + name + "; fi >> \"" +
                   (scratch.root / "ran").string() + "\"\n"
               "for fd in /proc/$$/fd/*; do\n"
               "  [ \"$(readlink \"$fd\")\" = \"" + sentinel.string() + "\" ] && echo \"" + name + " $*\" >> \"" +
                   (scratch.root / "leaks").string() + "\"\n"
               "done\n"
               "[ \"$1\" = -S ] && /bin/cat > /dev/null\n"
               "[ " + name + " = zenity ] && echo pw && exit 0\n"
               "exit 1\n",
               0755);
  Status s = install_update(deb, program, BundleKind::Deb);
  ::close(inheritable);
  EXPECT_EQ(s ? "" : s.error(), "Failed to install package");
  EXPECT_EQ(read_file(scratch.root / "leaks"), "");
  EXPECT_EQ(read_file(scratch.root / "ran"), "pkexec\nzenity\nsudo -S\nsudo\n");
}

// The memory scan below is left out of the AddressSanitizer build: its shadow is terabytes
// of writable mappings, and its allocator keeps freed blocks its own way.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(TAVRO_ADDRESS_SANITIZER)

// Whether this process's writable memory holds `unit` `times` times in a row. Read through
// /proc/self/mem, so a page that cannot be read is an error rather than a fault.
bool memory_holds_run(std::string_view unit, size_t times) {
  std::ifstream maps("/proc/self/maps");
  int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  std::vector<char> block(size_t(1) << 20);
  const size_t overlap = unit.size() * times;
  bool found = false;
  for (std::string line; !found && std::getline(maps, line);) {
    unsigned long begin = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
      continue;
    for (unsigned long at = begin; at < end && !found; at += block.size() - overlap) {
      size_t want = std::min<unsigned long>(block.size(), end - at);
      ssize_t n = ::pread(mem, block.data(), want, off_t(at));
      if (n <= 0) break;
      std::string_view view(block.data(), size_t(n));
      for (size_t i = view.find(unit); i != std::string_view::npos && !found; i = view.find(unit, i + 1)) {
        size_t k = 1;
        while (k < times && view.substr(i + k * unit.size(), unit.size()) == unit) ++k;
        found = k == times;
      }
    }
  }
  ::close(mem);
  return found;
}

constexpr std::string_view kToken = "tk7Zq";

// A password dialog that prints runs of kToken with bytes that are not UTF-8 among them,
// and a sudo that counts what it is fed into `fed`.
void password_tools(Scratch& scratch, const fs::path& fed) {
  scratch.tool("pkexec", 1);
  write_file(scratch.bin / "zenity",
             "#!/bin/sh\nprintf '  '\n"
             "yes " + std::string(kToken) + " | head -n 1300 | tr -d '\\n'\n"
             "printf '\\372\\373\\374\\375\\376\\377'\n"
             "yes " + std::string(kToken) + " | head -n 100 | tr -d '\\n'\n",
             0755);
  write_file(scratch.bin / "sudo", "#!/bin/sh\n[ \"$1\" = -S ] && wc -c > \"" + fed.string() + "\" && exit 0\nexit 1\n", 0755);
}

// One installation with the password on a worker thread, as the runtime runs it, then the
// scan. Its line on the error stream says what it found; exit status 0 when no copy is left.
int install_then_scan(const fs::path& package, const fs::path& fed) {
  auto broken = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  };
  {
    std::string planted(kToken.size() * 8, ' ');
    for (size_t i = 0; i < 8; ++i) planted.replace(i * kToken.size(), kToken.size(), kToken);
    bool seen = memory_holds_run(kToken, 3);
    sodium_memzero(planted.data(), planted.size());
    if (!seen) return broken("the scan misses a run in plain sight");
  }
  if (memory_holds_run(kToken, 3)) return broken("a run before the installation began");

  // Freed memory stays in the process instead of going back to the system, where no scan
  // could tell whether it was wiped.
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ::mallopt(M_MMAP_THRESHOLD, INT_MAX);
  Status s;
  std::thread worker([&] { s = run_privileged_install("dpkg", "-i", package.string()); });
  worker.join();
  if (!s) return broken("installation failed: " + s.error());
  // 1,400 tokens, six bytes that became U+FFFD each, the line feed.
  std::string count = read_file(fed);
  bool left = memory_holds_run(kToken, 3);
  std::fprintf(stderr, "fed %s bytes, %s\n", count.substr(0, count.find('\n')).c_str(),
               left ? "a copy is left" : "no copy left");
  return left ? 1 : 0;
}

// Every buffer and every stack that held the password, the dialog's output on its way in
// and the repaired text included, is wiped once it is done with. The password (runs of a
// token no other test uses) only ever exists whole in the client's memory: the test holds
// the token once, never a run of it. The first installation of a process is the one to
// watch: the dynamic linker resolves each function on its first call and saves the vector
// registers, which may still hold password bytes, on the calling thread's stack. So the
// installation runs in a process of its own, re-executed rather than forked, whatever ran
// in this one before.
TEST_F(PackageFixture, NoCopyOfThePasswordOutlivesTheFirstInstallationOfAProcess) {
  fs::path fed = scratch.root / "fed";
  password_tools(scratch, fed);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int status = install_then_scan(scratch.tmp / "package.deb", fed);
        fs::remove_all(scratch.root);  // the process ends here, without the fixture's clean-up
        std::_Exit(status);
      },
      ::testing::ExitedWithCode(0), "fed 7019 bytes, no copy left");
}
#endif

}  // namespace
}  // namespace tavro::services::updater
