/*
 * Runs the opener's launch functions against fake launcher scripts that are found through a
 * private PATH. Each fake appends its name and arguments to a shared calls file and then runs its
 * own shell lines, so a test sees which launchers were tried, in what order, and with what
 * arguments. open_with_desktop_handler tries the desktop launchers in turn, open_with_launchers
 * takes an explicit list, and open_with_program starts one named program. Results are read from
 * the returned Status, from files the fakes write, and from /proc, which shows leftover zombie
 * children and the reaper threads that wait on launchers still running.
 */
#include "services/opener/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tavro::services::opener {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::vector<std::string>>;

// The launchers the desktop handler tries, in the order the calls file records them.
const char* const kDesktopLaunchers[] = {"xdg-open", "gio", "gnome-open", "kde-open6", "kde-open5", "kde-open"};

// A private PATH holding fake launchers that record their arguments (one line per call,
// fields split by \x1f) and then behave as told.
class FakeLaunchers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep this directory apart from other runs and other tests.
    dir_ = fs::temp_directory_path() / ("tavro-opener-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "bin");
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    // PATH then holds only the fake bin directory, so no real launcher is found. For the same
    // reason the fakes call /bin tools by full path.
    setenv("PATH", (dir_ / "bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // `behaviour`: shell lines run after the call is recorded.
  void fake(const std::string& name, const std::string& behaviour) {
    fs::path file = dir_ / "bin" / name;
    // The script prints its name, then each argument after a \037 byte (0x1f, the separator
    // calls() splits on), then a newline, all appended to the calls file. The name sits inside
    // single quotes, so it must not contain one.
    std::ofstream(file) << "#!/bin/sh\n{ printf '%s' '" << name << "'; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; "
                        << "printf '\\n'; } >> '" << (dir_ / "calls").string() << "'\n"
                        << behaviour << "\n";
    // owner_all includes execute permission, which starting the script needs. Some tests later
    // drop it to owner_read to cause a start failure.
    fs::permissions(file, fs::perms::owner_all);
  }
  void fake_all(const std::string& behaviour) {
    for (const char* name : kDesktopLaunchers) fake(name, behaviour);
  }

  Calls calls() const {
    Calls out;
    std::ifstream in(dir_ / "calls");
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string f; std::getline(split, f, '\x1f');) fields.push_back(f);
      out.push_back(fields);
    }
    return out;
  }
  std::string file_text(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    // A file not yet written gives an empty string, and the polling in the named-program test
    // relies on that.
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
  std::string saved_path_;
};

// Children of this process that have exited and were never waited for.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may hold spaces or ')', so parsing starts after the last
    // ')'. Skipping two characters lands on the state field, which is followed by the parent pid.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && ppid == getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

int reaper_threads() {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("open-launcher")) ++count;
  }
  return count;
}

template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(FakeLaunchers, FirstLauncherThatSucceedsEndsTheChain) {
  fake_all("exit 0");
  // xdg-open exits 4, so gio is tried next, with `open` before the target, and it ends the chain.
  // The later launchers never run.
  fake("xdg-open", "exit 4");
  Status s = open_with_desktop_handler("https://example.com/p?q=1#f");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(calls(), (Calls{{"xdg-open", "https://example.com/p?q=1#f"}, {"gio", "open", "https://example.com/p?q=1#f"}}));
  // Both exited children were already waited for by the time the call returned.
  EXPECT_EQ(zombie_children(), 0);
  EXPECT_TRUE(eventually([] { return reaper_threads() == 0; }));
}

TEST_F(FakeLaunchers, EveryLauncherFailingReportsTheFirstFailure) {
  fake_all("exit 3");
  fake("xdg-open", "exit 4");
  fake("gio", "kill -9 $$");
  // A target starting with a dash reaches the first three launchers as ./-x, while the kde-open
  // ones get -- followed by the target as given. The error reported is xdg-open's: 1024 is exit
  // code 4 times 256, a raw wait status, even though gio was killed by a signal after it.
  Status s = open_with_desktop_handler("-x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), R"(Launcher "xdg-open" "./-x" failed with 1024)");
  EXPECT_EQ(calls(), (Calls{{"xdg-open", "./-x"},
                            {"gio", "open", "./-x"},
                            {"gnome-open", "./-x"},
                            {"kde-open6", "--", "-x"},
                            {"kde-open5", "--", "-x"},
                            {"kde-open", "--", "-x"}}));
}

TEST_F(FakeLaunchers, ExitFailureWinsOverLaterStartFailures) {
  // Only gnome-open is installed. xdg-open and gio fail to start, gnome-open exits 2 (512 = 2 ×
  // 256), and the kde-open ones fail to start after it, yet the exit failure is the one reported.
  fake("gnome-open", "exit 2");
  Status s = open_with_desktop_handler("mailto:a@b.example");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), R"(Launcher "gnome-open" "mailto:a@b.example" failed with 512)");
}

TEST_F(FakeLaunchers, NoLauncherInstalledReportsTheLastStartFailure) {
  Status s = open_with_desktop_handler("https://example.com/");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
  // A launcher that is there but may not be run is a start failure too; the last one counts.
  fake("xdg-open", "exit 0");
  fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_read);
  fake("kde-open", "exit 0");
  fs::permissions(dir_ / "bin" / "kde-open", fs::perms::owner_read);
  // xdg-open and kde-open exist but cannot be executed. kde-open is tried last, so its EACCES is
  // reported over the ENOENT of the missing launchers in between.
  s = open_with_desktop_handler("https://example.com/");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Permission denied (os error 13)");
  EXPECT_TRUE(calls().empty());
}

TEST_F(FakeLaunchers, LauncherStillRunningAtTheWatchEndCountsAsSuccessAndIsReapedLater) {
  fake_all("exit 0");
  fake("xdg-open", "/bin/sleep 3");
  // Reapers left by earlier tests would spoil the count of one checked below.
  ASSERT_TRUE(eventually([] { return reaper_threads() == 0; })) << "reapers of earlier tests";
  auto start = Clock::now();
  Status s = open_with_desktop_handler("https://example.com/");
  auto took = Clock::now() - start;
  ASSERT_TRUE(s) << s.error();
  // The call waits the whole kLauncherWatch, then counts the still-running launcher as a success
  // and returns long before its 3-second sleep ends.
  EXPECT_GE(took, kLauncherWatch);
  EXPECT_LT(took, std::chrono::seconds(2)) << "returned before the launcher ended";
  EXPECT_EQ(calls(), (Calls{{"xdg-open", "https://example.com/"}}));
  EXPECT_EQ(reaper_threads(), 1);
  // Once it ends, its reaper releases it and goes too.
  EXPECT_TRUE(eventually([] { return reaper_threads() == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(FakeLaunchers, LauncherIsDetachedFromOurSessionAndStreams) {
  std::string out = (dir_ / "probe").string();
  // The script reads its own stat line, where field 1 is its pid and field 6 its session id. It
  // then records where its descriptors 0, 1 and 2 point.
  fake("xdg-open", "set -- $(/bin/cat /proc/$$/stat)\n"
                   "echo \"$1 $6\" > '" + out + "'\n"
                   "streams=$(/bin/readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                   "echo \"$streams\" >> '" + out + "'");
  ASSERT_TRUE(open_with_desktop_handler("x"));
  std::istringstream probe(file_text("probe"));
  std::string pid, session, in, outs, err;
  probe >> pid >> session >> in >> outs >> err;
  EXPECT_EQ(pid, session) << "leads a session of its own";
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(outs, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
}

TEST_F(FakeLaunchers, EnvironmentOverridesReachTheLauncher) {
  std::string out = (dir_ / "env").string();
  fake("powershell.exe", "echo \"$LAUNCH_TARGET|$WSLENV|${HOME:+home}\" > '" + out + "'");
  // The third member's entries are added to the launcher's environment. ${HOME:+home} shows that
  // the inherited HOME is still present beside them.
  Launcher l{"powershell.exe", {}, {"LAUNCH_TARGET=C:\\x y", "WSLENV=LAUNCH_TARGET"}};
  ASSERT_TRUE(open_with_launchers({l}));
  EXPECT_EQ(file_text("env"), std::string("C:\\x y|LAUNCH_TARGET|") + (std::getenv("HOME") ? "home" : "") + "\n");
}

TEST_F(FakeLaunchers, NamedProgramGetsTheTargetAloneInASessionOfItsOwn) {
  std::string out = (dir_ / "probe").string();
  // Field 4 of the stat line is the parent pid, recorded together with the pid and the session.
  fake("viewer", "set -- $(/bin/cat /proc/$$/stat)\necho \"$1 $4 $6\" > '" + out + "'");
  ASSERT_TRUE(open_with_program("-starts-with-dash", "viewer"));
  // open_with_program does not wait for the program, so the test polls for the probe file.
  ASSERT_TRUE(eventually([&] { return !file_text("probe").empty(); }));
  // The target is passed alone and unchanged, without the ./ prefix the desktop launchers add
  // before a leading dash.
  EXPECT_EQ(calls(), (Calls{{"viewer", "-starts-with-dash"}}));
  std::istringstream probe(file_text("probe"));
  pid_t pid, ppid, session;
  probe >> pid >> ppid >> session;
  EXPECT_EQ(pid, session);
  EXPECT_NE(ppid, getpid()) << "not our child: nothing of ours to wait for";
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(FakeLaunchers, NamedProgramThatCannotRunFails) {
  Status missing = open_with_program("https://example.com/", "no-such-viewer");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  fake("viewer", "exit 0");
  fs::permissions(dir_ / "bin" / "viewer", fs::perms::owner_read);
  Status denied = open_with_program("x", (dir_ / "bin" / "viewer").string());
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
  // Its exit status is none of our business.
  fake("failing", "exit 9");
  EXPECT_TRUE(open_with_program("x", "failing"));
  EXPECT_EQ(zombie_children(), 0);
}

// Cut at its NUL, the target would reach the launcher as an address the page never sent.
TEST_F(FakeLaunchers, TargetHoldingANulStartsNothing) {
  using namespace std::string_literals;
  fake_all("exit 0");
  fake("viewer", "exit 0");
  // Three placements of the NUL: in the middle, alone, and at the end.
  for (const std::string& target : {"https://example.com/a\0b"s, "\0"s, "mailto:a@b.example\0"s}) {
    for (Status s : {open_with_desktop_handler(target), open_with_program(target, "viewer")}) {
      // The size is printed because the target itself would be cut at the NUL.
      ASSERT_FALSE(s) << target.size();
      EXPECT_EQ(s.error(), "Invalid argument (os error 22)");
    }
  }
  EXPECT_EQ(calls(), Calls{});
}

}  // namespace
}  // namespace tavro::services::opener
