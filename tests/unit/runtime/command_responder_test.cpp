// One call, one reply: whatever a service does with its responder, the page hears exactly
// once, except for a call that is deliberately withheld.
#include "runtime/command.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::runtime {
namespace {

// Every reply a sink got, as "ok <json>", "bytes <n>" or "error <json>".
struct Heard {
  // Guards the list because the sink runs on whichever thread drops the last responder, which is a
  // worker thread in the second test.
  std::mutex mutex;
  std::vector<std::string> replies;
};

std::shared_ptr<CommandResponder> responder_for(const std::shared_ptr<Heard>& heard) {
  // The shared Heard outlives the responder, so a reply sent from its destructor is still
  // recorded.
  return std::make_shared<CommandResponder>([heard](CommandReply reply) {
    std::string text;
    if (auto* json = std::get_if<ReplyJson>(&reply)) text = "ok " + json->text;
    else if (auto* bytes = std::get_if<ReplyBytes>(&reply)) text = "bytes " + std::to_string(bytes->bytes.size());
    else text = "error " + std::get<ReplyError>(reply).value.dump();
    std::lock_guard lock(heard->mutex);
    heard->replies.push_back(text);
  });
}

TEST(CommandResponder, ThePageHearsExactlyOnce) {
  // The reply the page hears when a responder is dropped without an answer: kUnansweredCallText,
  // rejected as a JSON string.
  const std::string unanswered = "error " + Json(std::string(kUnansweredCallText)).dump();
  const struct {
    const char* name;
    std::function<void(CommandResponder&)> service;
    std::vector<std::string> heard;
  } cases[] = {
      {"resolved", [](CommandResponder& r) { r.resolve(Json{{"a", 1}}); }, {R"(ok {"a":1})"}},
      {"bytes", [](CommandResponder& r) { r.resolve_bytes({1, 2, 3}); }, {"bytes 3"}},
      {"rejected", [](CommandResponder& r) { r.reject("no"); }, {R"(error "no")"}},
      {"answered twice, the first wins",
       [](CommandResponder& r) {
         r.resolve(1);
         // Ignored, because the resolve above already answered the call.
         r.reject("late");
       },
       {"ok 1"}},
      {"forgotten", [](CommandResponder&) {}, {unanswered}},
      {"withheld", [](CommandResponder& r) { r.withhold(); }, {}},
      {"withheld, then answered", [](CommandResponder& r) {
         r.withhold();
         // Once a call is withheld, neither this answer nor the rejection on drop reaches the
         // page.
         r.resolve(1);
       },
       {}},
  };
  for (const auto& c : cases) {
    auto heard = std::make_shared<Heard>();
    auto responder = responder_for(heard);
    c.service(*responder);
    // Drops the only holder, which is when a forgotten call sends its rejection. Checking before
    // this would miss it.
    responder.reset();
    EXPECT_EQ(heard->replies, c.heard) << c.name;
  }
}

TEST(CommandResponder, ForgottenOnAWorkerTheLastHolderRejectsOnce) {
  auto heard = std::make_shared<Heard>();
  auto responder = responder_for(heard);
  std::vector<std::thread> holders;
  // Each thread holds its own copy and drops it on exit. Whichever drop comes last sends the
  // rejection, and the test requires it exactly once.
  for (int i = 0; i < 8; ++i) holders.emplace_back([held = responder] {});
  responder.reset();
  for (auto& t : holders) t.join();
  EXPECT_EQ(heard->replies, std::vector<std::string>{"error " + Json(std::string(kUnansweredCallText)).dump()});
}

}  // namespace
}  // namespace tavro::runtime
