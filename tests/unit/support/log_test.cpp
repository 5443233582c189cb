// The process-wide log facade: threshold, sink replacement, writers on many threads.
#include "support/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../../support/log_capture.h"

namespace tavro::support::log {
namespace {

using test::LogCapture;
using test::LogRecord;

// Each level is checked through both write() and its named helper. Only Error, Warn and Info are
// expected to be enabled, and a message with a newline must arrive as one unsplit record.
TEST(Log, OnlyInfoAndAboveReachTheSink) {
  struct Case {
    Level level;
    void (*helper)(std::string_view, std::string_view);
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {Level::Error, error, "ERROR", true}, {Level::Warn, warn, "WARN", true},
      {Level::Info, info, "INFO", true},    {Level::Debug, debug, "DEBUG", false},
      {Level::Trace, trace, "TRACE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(level_name(c.level), c.name);
    EXPECT_EQ(enabled(c.level), c.kept);
    // A fresh capture for each case keeps the records of one level out of the next case's
    // expectation.
    LogCapture capture;
    write(c.level, "tavro::a", "by level");
    c.helper("tavro::b", "line one\nline two");
    std::vector<LogRecord> expected;
    if (c.kept) expected = {{c.level, "tavro::a", "by level"}, {c.level, "tavro::b", "line one\nline two"}};
    EXPECT_EQ(capture.records(), expected);
  }
}

// The inner capture replaces the outer one as the sink. The outer capture must therefore hold only
// the record written before that, and the later error must reach neither capture.
TEST(Log, ReplacedSinkGetsNothingMoreAndNoSinkDropsRecords) {
  LogCapture first;
  info("t", "one");
  {
    LogCapture second;
    warn("t", "two");
    EXPECT_EQ(second.records(), (std::vector<LogRecord>{{Level::Warn, "t", "two"}}));
  }
  error("t", "nowhere");  // `second` uninstalled everything
  EXPECT_EQ(first.records(), (std::vector<LogRecord>{{Level::Info, "t", "one"}}));
}

// Counts records; kept alive by the log after it is replaced.
struct CountingSink final : Sink {
  // All instances share one counter, so a record that lands in any of the short-lived sinks adds
  // to the same total.
  explicit CountingSink(std::atomic<int>& total) : total(total) {}
  void write(Level, std::string_view, std::string_view) override { total.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int>& total;
};

TEST(Log, RecordsWrittenWhileSinksAreReplacedAllArrive) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 20000;
  std::atomic<int> total{0};
  install(std::make_unique<CountingSink>(total));
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([] {
      for (int i = 0; i < kRecords; ++i) info("tavro::test", "record");
    });
  std::thread replacer([&] {
    // Bounded: every replaced sink is kept until the process ends.
    for (int n = 0; n < 2000 && !done.load(); ++n) {
      install(std::make_unique<CountingSink>(total));
      std::this_thread::yield();
    }
  });
  for (auto& w : writers) w.join();
  // Lets the replacer stop before its 2000 installs once every writer has finished.
  done = true;
  replacer.join();
  // Leaves no counting sink installed after the test. The total must be 4 × 20000 = 80000, so no
  // record written during a swap is lost or counted twice.
  install(nullptr);
  EXPECT_EQ(total.load(), kThreads * kRecords);
}

}  // namespace
}  // namespace tavro::support::log
