#include "services/updater/progress_relay.h"

#include <gtest/gtest.h>

#include <thread>

#include "../../../support/webview_harness.h"
#include "bridge/callback_script.h"
#include "bridge/script_handover.h"
#include "runtime/main_thread.h"
#include "services/updater/update_download.h"

namespace tavro::services::updater {
namespace {

using namespace std::chrono_literals;
using test::pump_until;

struct RelayFixture : ::testing::Test {
  std::vector<std::string> handed_over;  // main thread only

  void SetUp() override { runtime::init_main_thread(); }
  bridge::PageChannel channel(bridge::CallbackId id) {
    bridge::ChannelPeer peer{
        "main",
        [this](const std::string& script) -> Status {
          EXPECT_TRUE(runtime::on_main_thread());
          handed_over.push_back(script);
          return {};
        },
        [] { return true; }, std::make_shared<bridge::ChannelDataStore>()};
    return bridge::PageChannel(id, std::move(peer));
  }
  static std::string message(const std::string& json, uint32_t index) {
    std::string out;
    bridge::append_isolated_script(
        out, bridge::callback_script(3, "{ message: " + json + ", index: " + std::to_string(index) + " }"));
    return out;
  }
};

// What a download thread queued before the main thread's turn goes to the page in one
// hand-over, each message numbered on its own; what came later in the next one; and the
// channel ends after the last, even when the relay is gone before that turn.
TEST_F(RelayFixture, EachTurnSendsWhatWasQueuedAndTheEndComesLast) {
  std::string first_turn;
  {
    ProgressRelay relay(channel(3));
    std::thread([&] {
      relay.send(started_event(100 * 1000));
      for (size_t i = 0; i < 100; ++i) relay.send(progress_event(1000 + i));
    }).join();
    for (uint32_t i = 0; i <= 100; ++i)
      first_turn += message(i == 0 ? started_event(100 * 1000) : progress_event(1000 + i - 1), i);
    ASSERT_TRUE(pump_until([&] { return !handed_over.empty(); }, 10s));
    std::thread([&] { relay.send(finished_event()); }).join();
  }
  ASSERT_TRUE(pump_until([&] { return handed_over.size() >= 3; }, 10s));
  EXPECT_EQ(handed_over, (std::vector<std::string>{
                             first_turn,
                             message(finished_event(), 101),
                             bridge::callback_script(3, "{ end: true, index: 102 }"),
                         }));
}

}  // namespace
}  // namespace tavro::services::updater
