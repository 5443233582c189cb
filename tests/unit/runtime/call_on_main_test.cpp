#include "runtime/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../support/main_loop.h"

namespace tavro::runtime {
namespace {

// The hop a worker makes to the main thread, and what it reports when the loop is gone.
class OnMainTest : public ::testing::Test {
 protected:
  void SetUp() override { init_main_thread(); }
  void TearDown() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    init_main_thread();  // accepts posts again for the next test
  }
  // A worker waiting in call_on_main waits for ever on a loop that no longer turns: a test
  // that gives up closes the loop first, so the worker is refused and can be joined.
  template <class Done>
  static bool turn_loop_until(Done done) {
    if (test::run_main_context_until(done)) return true;
    close_main_thread();
    return false;
  }
};

TEST_F(OnMainTest, RunsOnTheMainThreadAndBringsTheAnswerBack) {
  EXPECT_EQ(call_on_main([] { return 7; }).value(), 7);  // inline on the main thread

  std::optional<Result<bool>> answer;
  bool ran = false;  // set on the main thread, where the loop looks at it
  std::thread worker([&] { answer = call_on_main([&] { return ran = true, on_main_thread(); }); });
  bool asked = turn_loop_until([&] { return ran; });
  worker.join();
  ASSERT_TRUE(asked) << "the worker's question never reached the main thread";
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_TRUE(answer->value());
}

TEST_F(OnMainTest, AClosedLoopRefusesAndAQueuedQuestionIsNotLeftHanging) {
  // Queued, then the loop ends before running it.
  std::optional<Result<int>> dropped;
  std::thread asker([&] { dropped = call_on_main([] { return 1; }); });
  // Waits for the wake-up without dispatching it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  close_main_thread();
  asker.join();
  ASSERT_TRUE(dropped.has_value());
  ASSERT_FALSE(dropped->ok());
  EXPECT_EQ(dropped->error(), "failed to receive message from webview");

  std::optional<Result<int>> refused;
  std::thread late([&] { refused = call_on_main([] { return 2; }); });
  late.join();
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->ok());
  EXPECT_EQ(refused->error(), "the event loop has been closed");
}

}  // namespace
}  // namespace tavro::runtime
