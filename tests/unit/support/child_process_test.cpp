#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::support {
namespace {

TEST(ReadChildOutput, GivesTheOutputOfAProgramThatSucceededAndNothingOtherwise) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"found on PATH", {"printf", "%s|%s", "a b", "c"}, "a b|c"},
      {"no output", {"true"}, ""},
      {"input is /dev/null", {"sh", "-c", "read line; echo \"[$?]\""}, "[1]\n"},
      {"error stream is not captured", {"sh", "-c", "echo out; echo err >&2"}, "out\n"},
      {"non-zero exit", {"sh", "-c", "echo partial; exit 3"}, std::nullopt},
      {"killed", {"sh", "-c", "echo partial; kill -9 $$"}, std::nullopt},
      {"not on PATH", {"tavro-no-such-program"}, std::nullopt},
      {"no program at all", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_child_output(c.argv), c.expected) << c.what;
}

TEST(ReadChildOutput, ReadsMoreThanAPipeHolds) {
  auto out = read_child_output({"head", "-c", "300000", "/dev/zero"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 300000u);
}

TEST(ReadChildOutput, TheChildGetsOnlyItsStandardStreams) {
  // A descriptor that is not marked close-on-exec, as a library might leave one.
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  auto fds = read_child_output({"sh", "-c", "ls /proc/$$/fd"});
  ::close(leaked[0]);
  ::close(leaked[1]);
  ASSERT_TRUE(fds);
  EXPECT_EQ(*fds, "0\n1\n2\n");
}

TEST(SpawnChild, ReportsTheExitStatusOrAStartFailure) {
  auto pid = spawn_child({"sh", "-c", "exit 7"}, {});
  ASSERT_TRUE(pid) << pid.error();
  auto status = wait_child(*pid);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 7);

  pid = spawn_child({"sh", "-c", "kill -9 $$"}, {});
  ASSERT_TRUE(pid);
  EXPECT_EQ(*wait_child(*pid), -1);

  auto missing = spawn_child({"tavro-no-such-program"}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// What a child of ours inherits is the same whichever way it is started: LD_PRELOAD and the
// rest of the environment as the user set them, no descriptor beyond its standard streams,
// no blocked signal and no ignored one, whatever the starting thread had.
class Inheritance : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    saved_preload_ = preload ? std::optional<std::string>(preload) : std::nullopt;
    setenv("LD_PRELOAD", kUserPreload, 1);
    ASSERT_EQ(::pipe(leaked_), 0);  // not close-on-exec, as a library might leave one
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask_);
    saved_usr2_ = std::signal(SIGUSR2, SIG_IGN);
  }
  void TearDown() override {
    std::signal(SIGUSR2, saved_usr2_);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    ::close(leaked_[0]);
    ::close(leaked_[1]);
    saved_preload_ ? (void)setenv("LD_PRELOAD", saved_preload_->c_str(), 1) : (void)unsetenv("LD_PRELOAD");
  }

  // Everything the child wrote to the pipe whose write end `start` hands it.
  template <class Start>
  std::string output_of(Start start) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    start(ends[1]);
    ::close(ends[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    ::close(ends[0]);
    return out;
  }

  static constexpr char kUserPreload[] = "libm.so.6";
  // The shell lists its own descriptors last, with no pipe or substitution of its own open.
  // It clears its signal mask when it starts, so a program that leaves signals alone reads
  // the mask and the ignored set.
  const std::vector<std::string> shell_probe = {"sh", "-c", "printf 'preload=%s\\n' \"${LD_PRELOAD-unset}\"; ls /proc/$$/fd"};
  const std::vector<std::string> signal_probe = {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"};

  // The C library keeps its two internal signals ignored across every posix_spawn, in any
  // program; only the others are the starter's to reset.
  static std::string without_internal_signals(std::string out) {
    const std::string key = "SigIgn:\t";
    size_t at = out.find(key);
    if (at == std::string::npos) return out;
    at += key.size();
    unsigned long long ignored = std::stoull(out.substr(at, 16), nullptr, 16) & ~0x180000000ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", ignored);
    return out.replace(at, 16, hex);
  }
  std::optional<std::string> saved_preload_;
  int leaked_[2] = {-1, -1};
  sigset_t saved_mask_;
  void (*saved_usr2_)(int) = SIG_DFL;
};

TEST_F(Inheritance, EveryStarterGivesTheSameStart) {
  using Start = std::function<std::string(const std::vector<std::string>&)>;
  const std::pair<const char*, Start> starters[] = {
      {"spawn_child",
       [&](const std::vector<std::string>& argv) {
         return output_of([&](int out) {
           auto pid = spawn_child(argv, {kNullStream, out, kNullStream});
           ASSERT_TRUE(pid) << pid.error();
           auto status = wait_child(*pid);
           EXPECT_TRUE(status && *status == 0);
         });
       }},
      {"spawn_child, own session",
       [&](const std::vector<std::string>& argv) {
         return output_of([&](int out) {
           auto pid = spawn_child(argv, {kNullStream, out, kNullStream, {}, true});
           ASSERT_TRUE(pid) << pid.error();
           auto status = wait_child(*pid);
           EXPECT_TRUE(status && *status == 0);
         });
       }},
      {"spawn_orphan",
       [&](const std::vector<std::string>& argv) {
         return output_of([&](int out) {
           Status started = spawn_orphan(argv, {kNullStream, out, kNullStream, {}, true});
           EXPECT_TRUE(started) << started.error();
         });
       }},
      {"read_child_output",
       [](const std::vector<std::string>& argv) { return read_child_output(argv).value_or("failed"); }},
  };
  for (const auto& [what, start] : starters) {
    EXPECT_EQ(start(shell_probe), std::string("preload=") + kUserPreload + "\n0\n1\n2\n") << what;
    EXPECT_EQ(without_internal_signals(start(signal_probe)), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n")
        << what;
  }
}

TEST_F(Inheritance, OverridesWinOnce) {
  auto env = child_environment({"LD_PRELOAD=chosen.so", "TAVRO_NEW=1"});
  std::vector<std::string> preloads;
  for (const auto& e : env)
    if (e.starts_with("LD_PRELOAD=") || e.starts_with("TAVRO_NEW=")) preloads.push_back(e);
  EXPECT_EQ(preloads, (std::vector<std::string>{"LD_PRELOAD=chosen.so", "TAVRO_NEW=1"}));
  EXPECT_EQ(read_child_output({"sh", "-c", "printf %s \"$LD_PRELOAD\""}), kUserPreload);
}

// True when this process has a child, running or waiting to be reaped, without reaping it.
bool has_child() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
}

// The program is started by an intermediate that has exited, and been reaped, by the time
// the call returns: the program is no child of ours, no zombie is left behind, and a start
// failure is still the system's text.
TEST(SpawnOrphan, ThePartyIsNotOurChildAndFailuresAreReported) {
  ASSERT_FALSE(has_child()) << "a child of an earlier test";
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Status started = spawn_orphan({"sh", "-c", "echo $$ $PPID $(cut -d' ' -f6 /proc/$$/stat)"},
                                {kNullStream, ends[1], kNullStream, {}, true});
  ::close(ends[1]);
  ASSERT_TRUE(started) << started.error();
  char buffer[128] = {};
  ASSERT_GT(::read(ends[0], buffer, sizeof buffer - 1), 0);
  ::close(ends[0]);
  long pid = 0, parent = 0, session = 0;
  ASSERT_EQ(std::sscanf(buffer, "%ld %ld %ld", &pid, &parent, &session), 3) << buffer;
  EXPECT_NE(parent, long(getpid()));
  EXPECT_EQ(session, pid) << "leads a session of its own";
  EXPECT_FALSE(has_child());

  EXPECT_EQ(spawn_orphan({"tavro-no-such-program"}, {}).error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(has_child());
  EXPECT_EQ(spawn_orphan({}, {}).error(), "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace tavro::support
