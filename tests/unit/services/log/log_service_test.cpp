/*
 * Tests for logging setup. set_up_logging creates the log directory and app.log, and from then on
 * sends the support::log facade's records at INFO and above to that file. Setup empties a file
 * already at the size limit, and it fails with a message naming the path when a plain file or
 * directory stands in the way. set_up_log_service builds the directory from XDG_DATA_HOME.
 */
#include "services/log/log_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixtures.h"
#include "services/log/logger.h"
#include "support/log.h"

namespace tavro::services::log {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(LogService, SetupMakesTheDirectoryAndFile) {
  ScratchDir scratch;
  const std::string dir = scratch.path() + "/share/app.tavro.desktop/logs";
  ASSERT_TRUE(set_up_logging(dir));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/app.log"));

  // From now on the facade writes there, from any thread; below INFO nothing.
  support::log::debug("tavro::test", "not written");
  support::log::info("tavro::test", "written");
  const std::string content = read_file(dir + "/app.log");
  // The time stamp differs from run to run, so only the line's length is compared against a sample
  // of the same fixed-width format.
  EXPECT_EQ(content.size(), std::string("[2026-03-03][09:05:07][INFO][tavro::test] written\n").size()) << content;
  EXPECT_TRUE(content.ends_with("][INFO][tavro::test] written\n")) << content;
}

TEST(LogService, SetupStartsAFullFileAfresh) {
  ScratchDir scratch;
  // A file already holding kSizeLimit bytes is emptied at setup instead of being appended to.
  write_file(scratch.file("app.log"), kSizeLimit);
  ASSERT_TRUE(set_up_logging(scratch.path()));
  EXPECT_EQ(std::filesystem::file_size(scratch.file("app.log")), 0u);
}

TEST(LogService, SetupFailsWhereAPlainFileBlocksTheDirectory) {
  struct Case {
    const char* blocker;  // made a plain file
    const char* dir;
  };
  const Case cases[] = {
      {"logs", "logs"},
      {"data", "data/app.tavro.desktop/logs"},
      {"logs/app.log", "logs"},  // a directory where the file should be
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    ScratchDir scratch;
    const std::string blocker = scratch.file(c.blocker);
    // Parents of the blocker are created first, so only the blocker itself stands in the way.
    std::filesystem::create_directories(std::filesystem::path(blocker).parent_path());
    if (std::string_view(c.blocker).ends_with("app.log")) {
      std::filesystem::create_directory(blocker);
    } else {
      write_file(blocker, 1);
    }
    auto status = set_up_logging(scratch.file(c.dir));
    ASSERT_FALSE(status);
    // The error text must include the path involved, checked here through the scratch directory's
    // prefix.
    EXPECT_NE(status.error().find(scratch.path()), std::string::npos) << status.error();
  }
}

TEST(LogService, ServiceReadsTheDataHome) {
  ScratchDir scratch;
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string old = saved ? saved : "";
  setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
  auto status = set_up_log_service();
  // The environment is restored before the assertion, so a failure here cannot leave XDG_DATA_HOME
  // changed for later tests.
  if (saved) setenv("XDG_DATA_HOME", old.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(status) << status.error();
  // The directory is the data home plus app.tavro.desktop/logs.
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path() + "/app.tavro.desktop/logs/app.log"));
}

}  // namespace
}  // namespace tavro::services::log
