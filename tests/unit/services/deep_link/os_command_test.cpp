/*
 * Checks the result of running an external program. A zero exit gives success, and a non-zero
 * exit, a signal or a program that cannot be started each give its own error text.
 */
#include "services/deep_link/os_command.h"

#include <gtest/gtest.h>

namespace tavro::services::deep_link {
namespace {

TEST(OsCommand, OutcomesAndTheirTexts) {
  EXPECT_TRUE(run_os_command("true", {}));
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* error;
  } failures[] = {
      {"false", {}, "OS command `false` failed: exit status: 1"},
      {"sh", {"-c", "exit 3"}, "OS command `sh` failed: exit status: 3"},
      {"sh", {"-c", "kill -9 $$"}, "OS command `sh` failed: signal: 9"},
      {"tavro-no-such-tool", {}, "No such file or directory (os error 2)"},
  };
  for (const auto& f : failures) {
    Status s = run_os_command(f.program, f.args);
    ASSERT_FALSE(s) << f.program;
    EXPECT_EQ(s.error(), f.error);
  }
}

TEST(OsCommand, ArgumentsReachTheToolUnchanged) {
  // The tool fails unless it got exactly these two arguments.
  EXPECT_TRUE(run_os_command("sh", {"-c", R"([ "$0" = 'a b$c"' ] && [ "$#" = 0 ])", "a b$c\""}));
  // Leaving the quote off the argument must make the same comparison fail, which shows the check
  // is not always true.
  EXPECT_FALSE(run_os_command("sh", {"-c", R"([ "$0" = 'a b$c"' ])", "a b$c"}));
}

}  // namespace
}  // namespace tavro::services::deep_link
