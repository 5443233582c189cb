// The debug checks on the main thread's line, at the places they guard: the window layer's
// toolkit accessors and the waits on other programs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "runtime/main_thread.h"
#include "runtime/window.h"
#include "support/child_process.h"
#include "../../support/cannot_run.h"

namespace tavro::runtime {
namespace {

#if TAVRO_THREAD_CHECKS

void on_another_thread(const std::function<void()>& fn) { std::thread(fn).join(); }

TEST(ThreadChecks, TheWindowLayerRunsOnTheMainThreadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  init_main_thread();
  Window window("main", nullptr);
  WebView view("main", "main", nullptr);
  // On the main thread both answer (null: no toolkit object behind them).
  EXPECT_EQ(window.gtk(), nullptr);
  EXPECT_EQ(view.webkit(), nullptr);
  EXPECT_DEATH(on_another_thread([&] { (void)window.gtk(); }), "main thread only: .*Window::gtk");
  EXPECT_DEATH(on_another_thread([&] { (void)view.webkit(); }), "main thread only: .*WebView::webkit");
  EXPECT_DEATH(on_another_thread([&] { (void)window.is_visible(); }), "main thread only");
}

TEST(ThreadChecks, TheMainThreadNeverWaitsForAnotherProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  init_main_thread();
  EXPECT_DEATH((void)support::read_child_output({"true"}), "never on the main thread: .*read_child_output");
  auto pid = support::spawn_child({"true"});
  ASSERT_TRUE(pid);
  EXPECT_DEATH((void)support::wait_child(*pid), "never on the main thread: .*wait_child");
  // Elsewhere the same calls run.
  std::optional<std::string> out;
  Result<int> status = fail("not run");
  on_another_thread([&] {
    out = support::read_child_output({"printf", "ok"});
    status = support::wait_child(*pid);
  });
  EXPECT_EQ(out, "ok");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
}

#else

TEST(ThreadChecks, LeftOutOfThisBuild) { TAVRO_CANNOT_RUN("TAVRO_THREAD_CHECKS is off"); }

#endif

}  // namespace
}  // namespace tavro::runtime
