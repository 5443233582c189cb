// Relaunching the program: which file with which arguments, the start itself as a real
// process, and the end of this process whichever way the start went.
#include "services/process/relaunch.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "build_config.h"
#include "support/log.h"

namespace tavro::services::process {
namespace {

namespace fs = std::filesystem;

runtime::LaunchEnvironment launched(std::vector<std::string> args, Result<std::string> executable,
                                    std::optional<std::string> appimage = std::nullopt) {
  runtime::LaunchEnvironment env;
  env.args = std::move(args);
  env.executable = std::move(executable);
  env.appimage = std::move(appimage);
  env.temp_dir = "/tmp";
  return env;
}

TEST(RelaunchCommand, RecordedProgramWithTheOriginalArguments) {
  using Argv = std::vector<std::string>;
  struct Case {
    runtime::LaunchEnvironment env;
    std::optional<Argv> expected;
  } cases[] = {
      {launched({"tavro", "--url", "http://localhost:3000/a b"}, std::string("/opt/tavro/tavro")),
       Argv{"/opt/tavro/tavro", "--url", "http://localhost:3000/a b"}},
      // Started by a relative name: the recorded path is what runs again.
      {launched({"./tavro", "tavro://x"}, std::string("/home/u/bin/tavro")), Argv{"/home/u/bin/tavro", "tavro://x"}},
      {launched({"tavro", "", "\xff\xfe"}, std::string("/usr/bin/tavro")), Argv{"/usr/bin/tavro", "", "\xff\xfe"}},
      {launched({"tavro"}, std::string("/usr/bin/tavro")), Argv{"/usr/bin/tavro"}},
      {launched({}, std::string("/usr/bin/tavro")), Argv{"/usr/bin/tavro"}},
      {launched({"AppRun", "--url", "u"}, std::string("/tmp/.mount_Tav1/usr/bin/tavro"), "/home/u/Tavro.AppImage"),
       Argv{"/home/u/Tavro.AppImage", "--url", "u"}},
      {launched({"tavro"}, std::string("/usr/bin/tavro"), "/home/u/Tavro.AppImage"), Argv{"/usr/bin/tavro"}},
      {launched({"tavro", "--url", "u"}, fail("No such file or directory (os error 2)")), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relaunch_command(c.env), c.expected);
}

class Relaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavro-relaunch-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Writes its arguments, one per line, its working directory and its open descriptors.
    program_ = dir_ / "program";
    std::ofstream(program_) << "#!/bin/sh\n"
                               "out=\"$TAVRO_RELAUNCH_OUT\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                               "printf 'cwd=%s\\n' \"$(pwd)\" >> \"$out.tmp\"\n"
                               "printf 'fds=%s\\n' \"$(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\" >> \"$out.tmp\"\n"
                               "mv \"$out.tmp\" \"$out\"\n";
    fs::permissions(program_, fs::perms::owner_all);
    engine_ = dir_ / build::kEngineFile;
    std::ofstream(engine_) << "engine";
    out_ = dir_ / "out";
    setenv("TAVRO_RELAUNCH_OUT", out_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TAVRO_RELAUNCH_OUT");
    fs::remove_all(dir_);
  }

  std::string wait_output() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_, program_, engine_, out_;
};

TEST_F(Relaunch, StartsWithTheArgumentsDirectoryAndEnvironmentButNoOtherDescriptors) {
  // A descriptor that would survive exec: the new client must not inherit it.
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  const int leaky = 100;
  ASSERT_EQ(dup2(null, leaky), leaky);
  close(null);
  std::string cwd = fs::current_path();
  fs::current_path(dir_);
  Status started = start_detached({program_.string(), "--url", "http://localhost:3000/x?a=1 b", ""});
  fs::current_path(cwd);
  close(leaky);
  ASSERT_TRUE(started.ok()) << started.error();
  std::string expected = "--url\nhttp://localhost:3000/x?a=1 b\n\ncwd=" + dir_.string() + "\n";
  std::string output = wait_output();
  EXPECT_EQ(output.substr(0, expected.size()), expected) << output;
  EXPECT_NE(output.find("fds=0 1 2 "), std::string::npos) << output;
  EXPECT_EQ(output.find(" " + std::to_string(leaky) + " "), std::string::npos) << output;
}

TEST_F(Relaunch, TheEngineBesideTheProgramMustOpen) {
  EXPECT_TRUE(engine_beside(program_.string()));
  fs::remove(engine_);
  EXPECT_EQ(engine_beside(program_.string()).error(),
            "failed to load " + engine_.string() + ": No such file or directory (os error 2)");
  // A dangling link is as good as no file.
  fs::create_symlink(dir_ / "elsewhere", engine_);
  EXPECT_EQ(engine_beside(program_.string()).error(),
            "failed to load " + engine_.string() + ": No such file or directory (os error 2)");
}

TEST_F(Relaunch, AProgramThatCannotStartGivesTheSystemsText) {
  EXPECT_EQ(start_detached({(dir_ / "missing").string()}).error(), "No such file or directory (os error 2)");
  fs::permissions(program_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(start_detached({program_.string()}).error(), "Permission denied (os error 13)");
}

// The record goes where the log would put it; standard error is what the death test reads.
struct StderrSink final : support::log::Sink {
  void write(support::log::Level level, std::string_view target, std::string_view message) override {
    std::fprintf(stderr, "%s [%.*s] %.*s\n", support::log::level_name(level).data(), int(target.size()), target.data(),
                 int(message.size()), message.data());
  }
};

TEST_F(Relaunch, EndsThisProcessWithStatusZeroEitherWay) {
  auto env = launched({"tavro", "--url", "u"}, program_.string());
  EXPECT_EXIT(
      {
        support::log::install(std::make_unique<StderrSink>());
        relaunch_and_exit(env);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(wait_output().substr(0, 8), "--url\nu\n");

  fs::permissions(program_, fs::perms::owner_read);
  EXPECT_EXIT(
      {
        support::log::install(std::make_unique<StderrSink>());
        relaunch_and_exit(env);
      },
      ::testing::ExitedWithCode(0),
      R"(ERROR \[tavro::process::restart\] failed to restart app: Permission denied \(os error 13\))");

  // The engine beside the program is gone: the new front could only fail unseen after this
  // process has ended, so nothing is started and the log says why.
  fs::permissions(program_, fs::perms::owner_all);
  fs::remove(out_);
  fs::remove(engine_);
  EXPECT_EXIT(
      {
        support::log::install(std::make_unique<StderrSink>());
        relaunch_and_exit(env);
      },
      ::testing::ExitedWithCode(0),
      R"(ERROR \[tavro::process::restart\] failed to restart app: failed to load .*/)" + std::string(build::kEngineFile) +
          R"(: No such file or directory \(os error 2\))");
  EXPECT_FALSE(fs::exists(out_));

  // No executable recorded at start: nothing is started and nothing is said.
  EXPECT_EXIT(
      {
        support::log::install(std::make_unique<StderrSink>());
        relaunch_and_exit(launched({"tavro"}, fail("gone")));
      },
      ::testing::ExitedWithCode(0), "");
}

// An AppImage brings its engine inside the image: the executable's folder is not looked at.
TEST_F(Relaunch, AnAppImageIsStartedWithoutLookingForTheEngine) {
  fs::remove(engine_);
  fs::create_directories(dir_ / ".mount_Tav1");
  auto env = launched({"AppRun", "--url", "u"}, (dir_ / ".mount_Tav1" / "tavro").string(), program_.string());
  env.temp_dir = dir_.string();
  EXPECT_EXIT(
      {
        support::log::install(std::make_unique<StderrSink>());
        relaunch_and_exit(env);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(wait_output().substr(0, 8), "--url\nu\n");
}

}  // namespace
}  // namespace tavro::services::process
