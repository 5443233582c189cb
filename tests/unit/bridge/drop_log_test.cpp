/*
 * Tests DropLog, which writes the first dropped page message's own line at once, holds a count of
 * later drops, and writes that count as one summary line. The summary goes out when a timer on the
 * default GLib main context fires, or on flush or destruction, whichever comes first. Written
 * collects every line the log passes to its Write callback.
 */
#include "bridge/drop_log.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "../../support/main_loop.h"

namespace tavro::bridge {
namespace {

using std::chrono::milliseconds;

struct Written {
  std::vector<std::string> lines;
  // The callback keeps a pointer to this Written, so the Written must outlive any log given the
  // callback.
  DropLog::Write write() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

TEST(DropLog, AHeldCountIsWrittenWhenDueThoughNothingMoreIsDropped) {
  Written out;
  DropLog log(milliseconds(20), out.write());
  log.dropped(DropKind::kWrongKey, "first\n");
  log.dropped(DropKind::kWrongKey, "second\n");
  log.dropped(DropKind::kNoKey, "third\n");
  EXPECT_EQ(out.lines, std::vector<std::string>{"first\n"});

  ASSERT_TRUE(test::run_main_context_until([&] { return out.lines.size() >= 2; }));
  // Kinds are listed in a fixed order, not in the order they arrived: the kNoKey drop came last
  // but is listed first.
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{
                "first\n", "dropped 2 more page messages: 1 without the bridge key first, 1 with a wrong bridge key\n"}));
  // Written once: flushing afterwards has nothing left.
  log.flush();
  EXPECT_EQ(out.lines.size(), 2u);
}

TEST(DropLog, AHeldCountIsWrittenAtTheEndAndLeavesNoTimerBehind) {
  struct Case {
    const char* name;
    bool destroy;  // else flush
  };
  for (const Case c : {Case{"flushed", false}, Case{"destroyed", true}}) {
    SCOPED_TRACE(c.name);
    Written out;
    auto log = std::make_unique<DropLog>(milliseconds(20), out.write());
    // The timer source is looked up with the log's address as user data, so the address is kept
    // for the lookup after reset.
    const void* address = log.get();
    log->dropped(DropKind::kNotText, "first\n");
    log->dropped(DropKind::kNotText, "second\n");
    // Two drops leave a count held, so a timer must be pending before the log is ended.
    ASSERT_NE(g_main_context_find_source_by_user_data(nullptr, const_cast<void*>(address)), nullptr);
    if (c.destroy)
      log.reset();
    else
      log->flush();
    EXPECT_EQ(out.lines, (std::vector<std::string>{"first\n", "dropped 1 more page message: 1 not text\n"}));
    // A timer left behind would later run on a log that is gone.
    EXPECT_EQ(g_main_context_find_source_by_user_data(nullptr, const_cast<void*>(address)), nullptr);
  }
}

}  // namespace
}  // namespace tavro::bridge
