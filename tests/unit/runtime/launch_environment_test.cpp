/*
 * Checks how the program file is chosen. The AppImage path replaces the executable's path only
 * when the executable runs from a ".mount_" directory inside the current temp directory. An
 * executable that could not be found passes its error through. Capturing the launch environment
 * keeps argv as given, reads APPIMAGE and APPDIR from the environment, defaults the temp directory
 * to /tmp and resolves the running binary.
 */
#include "runtime/launch_environment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavro::runtime {
namespace {

TEST(ResolveProgramFile, AppImageOnlyWhenTheExecutableRunsInsideItsMount) {
  struct Case {
    const char* executable;
    std::optional<std::string> appimage;
    const char* temp_dir;
    const char* expected;
  } cases[] = {
      {"/tmp/.mount_TavroX1/usr/bin/tavro", "/home/u/Tavro.AppImage", "/tmp", "/home/u/Tavro.AppImage"},
      {"/var/tmp/.mount_TavroX1/usr/bin/tavro", "/home/u/Tavro.AppImage", "/var/tmp", "/home/u/Tavro.AppImage"},
      // Mounted under /tmp while TMPDIR names another directory: not this AppImage's mount.
      {"/tmp/.mount_TavroX1/usr/bin/tavro", "/home/u/Tavro.AppImage", "/var/tmp", "/tmp/.mount_TavroX1/usr/bin/tavro"},
      {"/usr/bin/tavro", "/home/u/Tavro.AppImage", "/tmp", "/usr/bin/tavro"},
      {"/tmp/.mount_TavroX1/usr/bin/tavro", std::nullopt, "/tmp", "/tmp/.mount_TavroX1/usr/bin/tavro"},
      {"/tmp/mount_x/tavro", "/a.AppImage", "/tmp", "/tmp/mount_x/tavro"},
  };
  // Each row starts from a fresh environment, so no field carries over from the row before.
  for (const auto& c : cases) {
    LaunchEnvironment env;
    env.executable = std::string(c.executable);
    env.appimage = c.appimage;
    env.temp_dir = c.temp_dir;
    auto program = resolve_program_file(env);
    ASSERT_TRUE(program.ok()) << c.executable;
    EXPECT_EQ(*program, c.expected) << c.executable;
  }
}

TEST(ResolveProgramFile, AnExecutableThatWasNotFoundGivesItsError) {
  LaunchEnvironment env;
  // Stores an error instead of a path, as when the executable could not be found.
  env.executable = fail("No such file or directory (os error 2)");
  auto program = resolve_program_file(env);
  ASSERT_FALSE(program.ok());
  EXPECT_EQ(program.error(), "No such file or directory (os error 2)");
}

TEST(CaptureLaunchEnvironment, KeepsArgumentsAndFindsThisExecutable) {
  // Sets the process environment directly. TMPDIR is removed so that the /tmp default below
  // applies.
  setenv("APPIMAGE", "/x/T.AppImage", 1);
  unsetenv("APPDIR");
  unsetenv("TMPDIR");
  // A non-ASCII byte argument must come through unchanged.
  char a0[] = "tavro", a1[] = "--url", a2[] = "\xff";
  char* argv[] = {a0, a1, a2};
  auto env = capture_launch_environment(3, argv);
  EXPECT_EQ(env.args, (std::vector<std::string>{"tavro", "--url", "\xff"}));
  EXPECT_EQ(env.appimage, "/x/T.AppImage");
  EXPECT_EQ(env.appdir, std::nullopt);
  EXPECT_EQ(env.temp_dir, "/tmp");
  ASSERT_TRUE(env.executable.ok());
  // The executable is resolved to the real path of the running test binary.
  EXPECT_EQ(*env.executable, std::filesystem::canonical("/proc/self/exe").string());
  // Removed again so later tests in this process do not see it.
  unsetenv("APPIMAGE");
}

}  // namespace
}  // namespace tavro::runtime
