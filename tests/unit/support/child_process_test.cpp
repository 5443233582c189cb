#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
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

}  // namespace
}  // namespace tavro::support
