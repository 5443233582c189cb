#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <optional>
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

// Each scenario runs in a process of its own: the variable and what the client found are
// process-wide.
void expect_preload_scenario(const char* found_preload) {
  if (found_preload) {
    setenv("LD_PRELOAD", found_preload, 1);
  } else {
    unsetenv("LD_PRELOAD");
  }
  preload_in_engine_children("libc.so.6");
  preload_in_engine_children("libc.so.6");  // a second call changes nothing more
  preload_in_engine_children("libtavro-never-loaded.so.9");

  const char* now = std::getenv("LD_PRELOAD");
  std::string expected_tail = "/libc.so.6";
  if (found_preload) expected_tail += std::string(":") + found_preload;
  if (!now || now[0] != '/' || !std::string_view(now).ends_with(expected_tail)) {
    std::fprintf(stderr, "engine children get \"%s\"\n", now ? now : "(unset)");
    std::exit(1);
  }
  // A child started the way the web engine starts its processes: the environment as it is.
  gchar* engine_child = nullptr;
  const char* show[] = {"sh", "-c", "printf %s \"${LD_PRELOAD-unset}\"", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<char**>(show), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &engine_child,
                    nullptr, nullptr, nullptr) ||
      std::string(engine_child) != now) {
    std::fprintf(stderr, "an engine child saw \"%s\"\n", engine_child ? engine_child : "(nothing)");
    std::exit(2);
  }
  g_free(engine_child);
  // Our own children see the variable as the client found it.
  auto own = read_child_output({"sh", "-c", "printf %s \"${LD_PRELOAD-unset}\""});
  if (own != std::string(found_preload ? found_preload : "unset")) {
    std::fprintf(stderr, "our child saw \"%s\"\n", own ? own->c_str() : "(nothing)");
    std::exit(3);
  }
  // An override still wins, once.
  auto env = child_environment({"LD_PRELOAD=chosen.so"});
  int count = 0;
  for (const auto& e : env) count += e.starts_with("LD_PRELOAD=") ? (e == "LD_PRELOAD=chosen.so" ? 1 : 100) : 0;
  if (count != 1) {
    std::fprintf(stderr, "an override gave %d entries\n", count);
    std::exit(4);
  }
  std::exit(0);
}

TEST(PreloadInEngineChildren, EngineChildrenLoadTheLibraryFirstAndOurOwnChildrenDoNot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(expect_preload_scenario(nullptr), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expect_preload_scenario("libm.so.6"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavro::support
