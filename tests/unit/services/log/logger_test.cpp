/*
 * Tests for Logger, which takes a rotating log file, a stdout sink, a stderr sink and a clock.
 * Each record at INFO or above is formatted once from a single clock reading and written to the
 * file first, then to stdout. A failure on either target is reported to stderr as a block naming
 * the message, level, target and error, and the other target is still written. A record that
 * failed to reach the file is written ahead of the next one.
 */
#include "services/log/logger.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"

namespace tavro::services::log {
namespace {

using namespace std::chrono;
using testing::FaultyFileSystem;
using testing::read_file;
using testing::ScratchDir;

// A fixed clock makes every line's time stamp [2026-03-03][09:05:07].
const system_clock::time_point kNow = sys_days(2026y / 3 / 3) + 9h + 5min + 7s;

// A logger over a real app.log with streams that record what they get, in one shared
// list of events so the order between targets shows.
struct Rig {
  ScratchDir dir;
  // A raw pointer to the fault-injecting file system, whose ownership moves into the log file; it
  // stays valid while the logger lives and lets tests set failures.
  FaultyFileSystem* fs = nullptr;
  std::vector<std::string> events;  // "file:...", "out:..."
  std::string err;
  bool out_fails = false;
  std::unique_ptr<Logger> logger;

  Rig() {
    auto owned = std::make_unique<FaultyFileSystem>();
    fs = owned.get();
    // Only successful file writes land in events, next to stdout writes, so their relative order
    // can be checked.
    fs->on_write = [this](std::string_view text) { events.push_back("file:" + std::string(text)); };
    auto file = RotatingLogFile::open(path(), kSizeLimit, std::move(owned));
    EXPECT_TRUE(file);
    logger = std::make_unique<Logger>(
        std::move(*file),
        [this](std::string_view text) -> Status {
          if (out_fails) return fail("stdout closed");
          events.push_back("out:" + std::string(text));
          return {};
        },
        [this](std::string_view text) -> Status {
          err += text;
          return {};
        },
        [] { return kNow; });
  }
  std::string path() const { return dir.file("app.log"); }
};

TEST(Logger, LevelsReachBothTargetsFileFirst) {
  struct Case {
    Level level;
    const char* line;  // empty: dropped
  };
  const Case cases[] = {
      {Level::Error, "[2026-03-03][09:05:07][ERROR][src] msg\n"},
      {Level::Warn, "[2026-03-03][09:05:07][WARN][src] msg\n"},
      {Level::Info, "[2026-03-03][09:05:07][INFO][src] msg\n"},
      {Level::Debug, ""},
      {Level::Trace, ""},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.logger->write(c.level, "src", "msg");
    if (*c.line) {
      // The file entry must come before the stdout entry.
      EXPECT_EQ(rig.events, (std::vector<std::string>{std::string("file:") + c.line, std::string("out:") + c.line}));
      EXPECT_EQ(read_file(rig.path()), c.line);
    } else {
      EXPECT_TRUE(rig.events.empty()) << level_name(c.level);
      EXPECT_EQ(read_file(rig.path()), "") << level_name(c.level);
    }
    EXPECT_EQ(rig.err, "");
  }
}

TEST(Logger, FileFailureIsReportedAndStdoutStillWritten) {
  Rig rig;
  // A count of 1 fails only the next file write.
  rig.fs->fail_write = 1;
  rig.logger->write(Level::Warn, "tavro::services::updater", "first");
  // The file write failed, so only stdout received the line.
  EXPECT_EQ(rig.events, std::vector<std::string>{"out:[2026-03-03][09:05:07][WARN][tavro::services::updater] first\n"});
  EXPECT_EQ(rig.err,
            "Error performing logging."
            "\n\tattempted to log: first"
            "\n\trecord: level WARN, target tavro::services::updater"
            "\n\tlogging error: disk full");

  // The next record carries the pending one into the file.
  rig.err.clear();
  // The pending WARN line reaches the file just before the INFO line, and no error is reported
  // this time.
  rig.logger->write(Level::Info, "t", "second");
  EXPECT_EQ(read_file(rig.path()),
            "[2026-03-03][09:05:07][WARN][tavro::services::updater] first\n"
            "[2026-03-03][09:05:07][INFO][t] second\n");
  EXPECT_EQ(rig.err, "");
}

TEST(Logger, StdoutFailureIsReportedAndFileStillWritten) {
  Rig rig;
  rig.out_fails = true;
  rig.logger->write(Level::Error, "t", "line one\nline two");
  // A multi-line message is written unchanged, with one newline added at the end.
  EXPECT_EQ(read_file(rig.path()), "[2026-03-03][09:05:07][ERROR][t] line one\nline two\n");
  EXPECT_EQ(rig.err,
            "Error performing logging."
            "\n\tattempted to log: line one\nline two"
            "\n\trecord: level ERROR, target t"
            "\n\tlogging error: stdout closed");
}

TEST(Logger, OneTimeStampForBothTargets) {
  ScratchDir dir;
  auto file = RotatingLogFile::open(dir.file("app.log"));
  ASSERT_TRUE(file);
  std::string out;
  int calls = 0;
  Logger logger(
      std::move(*file), [&](std::string_view t) -> Status { out += t; return {}; },
      [](std::string_view) -> Status { return {}; },
      [&] { return kNow + seconds(calls++); });  // every reading is a new second
  logger.write(Level::Info, "t", "m");
  // The clock was read once, and file and stdout got identical text.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_file(dir.file("app.log")), out);
}

}  // namespace
}  // namespace tavro::services::log
