#include "runtime/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
  template <class Done>
  static void turn_loop_until(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(OnMainTest, RunsOnTheMainThreadAndBringsTheAnswerBack) {
  EXPECT_EQ(call_on_main([] { return 7; }).value(), 7);  // inline on the main thread

  std::optional<Result<bool>> answer;
  std::thread worker([&] { answer = call_on_main([] { return on_main_thread(); }); });
  turn_loop_until([&] { return answer.has_value(); });
  worker.join();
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
