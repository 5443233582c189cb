/*
 * Tests how channel messages reach a web view as scripts. send_channel_message writes small JSON
 * or byte payloads straight into a runCallback script. It parks larger ones in a ChannelDataStore
 * and hands the page a fetch script, which gets them back by id through fetch_channel_data.
 * FakePeer stands in for one web view: it records each script it is handed, and a test can make it
 * refuse scripts or report itself gone. Later tests cover PageChannel numbering across copies and
 * moves, send_all, the fallback responder, per-label store ids and channel id header checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/channel_send.h"
#include "bridge/fallback_reply.h"
#include "services/channel/channel_service.h"
#include "bridge/page_channel.h"

namespace tavro::bridge {
namespace {

using runtime::Bytes;
using runtime::ReplyBytes;
using runtime::ReplyJson;

// One web view: the scripts it was handed, whether it is still there, the shared store.
struct FakePeer {
  // Shared with every peer built here, so the test's own fetch_channel_data calls see exactly what
  // sends parked.
  std::shared_ptr<ChannelDataStore> store = std::make_shared<ChannelDataStore>();
  std::string label = "main";
  // Returned by the peer's liveness callback; false makes a large send drop its payload instead of
  // parking it.
  bool current = true;
  // When set, the script callback fails with the closed-webview text instead of recording, so a
  // send can be made to fail.
  bool refuse = false;
  std::vector<std::string> scripts;

  // The callbacks capture this, so the FakePeer must outlive every peer and channel built from it,
  // and flipping refuse or current later changes how peers already handed out behave.
  ChannelPeer peer() {
    return ChannelPeer{label,
                       [this](const std::string& s) -> Status {
                         if (refuse) return fail("the webview has been closed");
                         scripts.push_back(s);
                         return {};
                       },
                       [this] { return current; }, store};
  }
};

// Expected inline delivery: value is pasted in as JavaScript text, not quoted, so callers pass
// literal JSON or array-buffer expressions.
std::string run_callback(uint32_t id, const std::string& value) {
  return "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) + ", " + value + ")";
}

// Expected script for a parked payload: data_id goes into the channel id header of the fetch
// invocation, and value, usually built on `response`, is passed to callback id once the fetch
// resolves.
std::string fetch(uint32_t data_id, uint32_t id, const std::string& value) {
  return "window.__BRIDGE_INTERNALS__.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null, { headers: { "
         "'Bridge-Channel-Id': '" +
         std::to_string(data_id) + "' } }).then((response) => window.__BRIDGE_INTERNALS__.runCallback(" +
         std::to_string(id) + ", " + value + ")).catch(console.error)";
}

// A JSON string text of exactly n bytes.
std::string json_of_size(size_t n) { return "\"" + std::string(n - 2, 'x') + "\""; }

// Hands the value over untouched, so the tests can feed empty, signed, oversized or
// control-character ids.
support::Headers channel_id(const std::string& value) {
  support::Headers h;
  h.append("bridge-channel-id", value);  // names compare without case
  return h;
}

// Trace: json_of_size(8191) is 8191 bytes and goes inline, while 8192 is parked. With an index the
// message is wrapped as { message, index }, and with nullopt the bare value is passed. Parked ids
// run 0 then 1 across callbacks 42 and 9 because both share the "main" label.
TEST(ChannelSend, JsonUpTo8191BytesGoesInlineLargerIsParked) {
  FakePeer page;
  auto at_limit = json_of_size(8191), over = json_of_size(8192);
  ASSERT_TRUE(send_channel_message(page.peer(), 42, 0, ReplyJson{at_limit}));
  ASSERT_TRUE(send_channel_message(page.peer(), 42, 1, ReplyJson{over}));
  ASSERT_TRUE(send_channel_message(page.peer(), 9, std::nullopt, ReplyJson{at_limit}));
  ASSERT_TRUE(send_channel_message(page.peer(), 9, std::nullopt, ReplyJson{over}));
  EXPECT_EQ(page.scripts, (std::vector<std::string>{
                              run_callback(42, "{ message: " + at_limit + ", index: 0 }"),
                              fetch(0, 42, "{ message: response, index: 1 }"),
                              run_callback(9, at_limit),
                              fetch(1, 9, "response"),
                          }));
  // Id 0 gives back the first parked payload, the 8192-byte text, unchanged.
  auto parked = fetch_channel_data(*page.store, "main", channel_id("0"));
  ASSERT_TRUE(parked.ok());
  EXPECT_EQ(std::get<ReplyJson>(*parked).text, over);
}

// Bytes are written as a decimal Uint8Array literal turned into an ArrayBuffer; 1023 bytes stay
// inline, 1024 are parked, and an empty buffer gives an empty literal.
TEST(ChannelSend, RawBytesUnder1024GoInlineAsArrayBuffer) {
  FakePeer page;
  ASSERT_TRUE(send_channel_message(page.peer(), 5, 0, ReplyBytes{Bytes{1, 2, 255}}));
  ASSERT_TRUE(send_channel_message(page.peer(), 5, std::nullopt, ReplyBytes{Bytes{}}));
  ASSERT_TRUE(send_channel_message(page.peer(), 5, 1, ReplyBytes{Bytes(1023, 7)}));
  ASSERT_TRUE(send_channel_message(page.peer(), 5, 2, ReplyBytes{Bytes(1024, 7)}));
  ASSERT_EQ(page.scripts.size(), 4u);
  EXPECT_EQ(page.scripts[0], run_callback(5, "{ message: new Uint8Array([1,2,255]).buffer, index: 0 }"));
  EXPECT_EQ(page.scripts[1], run_callback(5, "new Uint8Array([]).buffer"));
  std::string sevens = "7";
  // One seed plus 1022 appended entries gives the 1023-element list.
  for (int i = 1; i < 1023; ++i) sevens += ",7";
  EXPECT_EQ(page.scripts[2], run_callback(5, "{ message: new Uint8Array([" + sevens + "]).buffer, index: 1 }"));
  EXPECT_EQ(page.scripts[3], fetch(0, 5, "{ message: response, index: 2 }"));
  auto parked = fetch_channel_data(*page.store, "main", channel_id("0"));
  ASSERT_TRUE(parked.ok());
  EXPECT_EQ(std::get<ReplyBytes>(*parked).bytes, Bytes(1024, 7));
}

// Text that is more than one JSON value is refused before any script exists, so nothing reaches
// the page.
TEST(ChannelSend, InlineJsonMustBeOneValueSoItStaysData) {
  FakePeer page;
  auto sent = send_channel_message(page.peer(), 1, 0, ReplyJson{"1); alert(1"});
  EXPECT_FALSE(sent.ok());
  EXPECT_TRUE(page.scripts.empty());
}

// With the view reported gone, the 4096 bytes are neither parked nor announced, yet the send
// reports success, so id 0 stays empty.
TEST(ChannelSend, LargeMessageForAGoneWebViewIsDroppedAsSuccess) {
  FakePeer page;
  page.current = false;
  EXPECT_TRUE(send_channel_message(page.peer(), 1, 0, ReplyBytes{Bytes(4096, 1)}).ok());
  EXPECT_TRUE(page.scripts.empty());
  EXPECT_FALSE(fetch_channel_data(*page.store, "main", channel_id("0")).ok());
}

// The peer's own failure text becomes the send's error.
TEST(ChannelSend, ScriptThatCannotBeHandedOverFailsTheSend) {
  FakePeer page;
  page.refuse = true;
  auto sent = send_channel_message(page.peer(), 1, 0, ReplyJson{"1"});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "the webview has been closed");
}

// Copies and moves share one counter: channel takes 0, copy takes 1, moved takes 2. The end
// message, index 3, goes out only when channel, the last holder, is destroyed at the end of the
// outer block.
TEST(PageChannel, NumbersMessagesAndEndsOnceAfterTheLastCopy) {
  FakePeer page;
  {
    PageChannel channel(42, page.peer());
    PageChannel copy = channel;
    ASSERT_TRUE(channel.send_json(Json("a")));
    ASSERT_TRUE(copy.send_json(Json::array({1, 2})));
    {
      PageChannel moved = std::move(copy);
      ASSERT_TRUE(moved.send_bytes(Bytes{3}));
    }
    EXPECT_EQ(page.scripts.size(), 3u);  // a copy going away does not end it
  }
  EXPECT_EQ(page.scripts, (std::vector<std::string>{
                              run_callback(42, R"({ message: "a", index: 0 })"),
                              run_callback(42, "{ message: [1,2], index: 1 }"),
                              run_callback(42, "{ message: new Uint8Array([3]).buffer, index: 2 }"),
                              run_callback(42, "{ end: true, index: 3 }"),
                          }));
}

// A channel that never sent still ends, at index 0. A failed send consumes its index, so the next
// message is 1 and the end is 2.
TEST(PageChannel, FailedSendStillTakesAnIndexAndSilentChannelEndsAtZero) {
  FakePeer page;
  { PageChannel silent(1, page.peer()); }
  {
    PageChannel channel(2, page.peer());
    // Takes effect on the existing channel because the peer's callback reads the field at call
    // time.
    page.refuse = true;
    EXPECT_FALSE(channel.send_json(Json(1)).ok());
    page.refuse = false;
    ASSERT_TRUE(channel.send_json(Json(2)));
  }
  EXPECT_EQ(page.scripts, (std::vector<std::string>{
                              run_callback(1, "{ end: true, index: 0 }"),
                              run_callback(2, "{ message: 2, index: 1 }"),
                              run_callback(2, "{ end: true, index: 2 }"),
                          }));
}

// Several messages in one hand-over: each numbered and delivered on its own, in order, in a
// try block of its own; one that cannot be made is left out and its index skipped.
TEST(PageChannel, SendAllHandsOverEveryMessageOnceInOrder) {
  FakePeer page;
  auto large = json_of_size(8192);
  {
    PageChannel channel(7, page.peer());
    ASSERT_TRUE(channel.send_json(Json("first")));
    // Trace: "first" took 0, "1" gets 1, "{not json" cannot be made and its 2 is skipped. The
    // 8192-byte text is parked as id 0 with index 3, and the byte gets 4. The status fails for the
    // skipped one, but the rest still go out as one script.
    Status s = channel.send_all({ReplyJson{"1"}, ReplyJson{"{not json"}, ReplyJson{large}, ReplyBytes{Bytes{9}}});
    EXPECT_FALSE(s.ok());
    // An empty list succeeds and hands over no script at all, as the expected list shows.
    ASSERT_TRUE(channel.send_all({}));
    ASSERT_TRUE(channel.send_json(Json("last")));
  }
  // Each part sits in its own try/catch, so a throw in one callback cannot stop the ones after it
  // in the same script.
  auto isolated = [](const std::string& script) { return "try{" + script + "\n}catch(e){}\n"; };
  EXPECT_EQ(page.scripts, (std::vector<std::string>{
                              run_callback(7, R"({ message: "first", index: 0 })"),
                              isolated(run_callback(7, "{ message: 1, index: 1 }")) +
                                  isolated(fetch(0, 7, "{ message: response, index: 3 }")) +
                                  isolated(run_callback(7, "{ message: new Uint8Array([9]).buffer, index: 4 }")),
                              run_callback(7, R"({ message: "last", index: 5 })"),
                              run_callback(7, "{ end: true, index: 6 }"),
                          }));
}

// The message fallback's replies: a structured result goes through a reply channel on the
// page's own peer, so a large one is parked and fetched whatever services the application
// has registered; a result that cannot go out still settles the call.
TEST(FallbackResponder, LargeStructuredResultsAreParkedAndEveryCallIsSettled) {
  // One string of 20000 bytes in an array, far over the inline JSON limit.
  const std::string large = "[" + json_of_size(20000) + "]";
  const std::string run = "window.__BRIDGE_INTERNALS__.runCallback(";
  // Success scripts use callback 11 and failure scripts 22, the ids given in FallbackTarget. With
  // blocked set, a large result is written inline through JSON.parse instead of parked.
  struct Case {
    const char* name;
    bool blocked;
    std::optional<runtime::CommandReply> reply;  // nullopt: dropped unanswered
    std::string script;
    bool parked = false;
  } cases[] = {
      {"large array, channel", false, ReplyJson{large}, fetch(0, 11, "response"), true},
      {"large array, blocked", true, ReplyJson{large}, run + "11, JSON.parse('" + large + "'))"},
      {"small array, channel", false, ReplyJson{"[1,2]"}, run + "11, [1,2])"},
      {"bytes, channel", false, ReplyBytes{Bytes{1, 2, 3}}, run + "11, new Uint8Array([1,2,3]).buffer)"},
      {"not JSON, channel", false, ReplyJson{"{oops"}, run + "22, \""},
      {"dropped", false, std::nullopt, run + "22, \"" + std::string(runtime::kUnansweredCallText) + "\")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer page;
    {
      auto responder = make_fallback_responder(page.peer(), FallbackTarget{"plugin:app|version", 11, 22, c.blocked});
      // With no reply the responder is destroyed unanswered and still writes an error call to 22,
      // so the page's call settles.
      if (c.reply) responder->respond(std::move(*c.reply));
    }
    ASSERT_EQ(page.scripts.size(), 1u);
    // Only a prefix is compared, since the error scripts continue past the text the case gives.
    EXPECT_EQ(page.scripts[0].substr(0, c.script.size()), c.script);
    // Each case has a fresh store, so only the parking case finds id 0.
    auto parked = fetch_channel_data(*page.store, "main", channel_id("0"));
    ASSERT_EQ(parked.ok(), c.parked);
    if (c.parked) {
      EXPECT_EQ(std::get<ReplyJson>(*parked).text, large);
    }
  }
}

// Ids count from 0 per label. When the liveness check says no, nothing is parked and nullopt comes
// back. forget drops one label's data and restarts its count, leaving "other" untouched.
TEST(ChannelDataStore, IdsCountPerLabelAndRestartWhenTheWebViewIsForgotten) {
  ChannelDataStore store;
  auto yes = [] { return true; };
  EXPECT_EQ(store.park("main", yes, ReplyJson{"1"}), 0u);
  EXPECT_EQ(store.park("main", yes, ReplyJson{"2"}), 1u);
  EXPECT_EQ(store.park("other", yes, ReplyJson{"3"}), 0u);
  EXPECT_EQ(store.park("main", [] { return false; }, ReplyJson{"4"}), std::nullopt);
  store.forget("main");
  EXPECT_FALSE(store.take("main", 1).has_value());
  EXPECT_EQ(store.park("main", yes, ReplyJson{"5"}), 0u);
  auto other = store.take("other", 0);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(std::get<ReplyJson>(*other).text, "3");
}

TEST(ChannelFetch, OnceOnlyOwnLabelAndAUsableHeader) {
  ChannelDataStore store;
  auto yes = [] { return true; };
  // Parks eight payloads; the id of each equals its text, 0 to 7.
  for (int i = 0; i < 8; ++i) (void)store.park("main", yes, ReplyJson{std::to_string(i)});

  // take removes the entry, so the same id then gives "data not found".
  auto seven = fetch_channel_data(store, "main", channel_id("7"));
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(std::get<ReplyJson>(*seven).text, "7");

  struct Case {
    std::string label;
    std::optional<std::string> header;
    std::string error;
  } cases[] = {
      {"main", "7", "data not found"},      // already fetched
      {"other", "3", "data not found"},     // another web view's data
      {"main", "99", "data not found"},
      {"main", std::nullopt, "missing channel id header"},
      {"main", "", "missing channel id header"},
      {"main", "-3", "missing channel id header"},
      {"main", "3a", "missing channel id header"},
      {"main", "4294967296", "missing channel id header"},
      {"main", "3\x7f", "missing channel id header"},
  };
  for (const auto& c : cases) {
    // No header at all gets the same error as a malformed one; only a usable id that has no data
    // gets "data not found".
    auto result = fetch_channel_data(store, c.label, c.header ? channel_id(*c.header) : support::Headers{});
    ASSERT_FALSE(result.ok()) << c.label << " " << c.header.value_or("(none)");
    EXPECT_EQ(result.error(), c.error) << c.label << " " << c.header.value_or("(none)");
  }
  // A leading plus is accepted, so "+3" reads as id 3, which is still unfetched.
  auto plus = fetch_channel_data(store, "main", channel_id("+3"));
  ASSERT_TRUE(plus.ok());
  EXPECT_EQ(std::get<ReplyJson>(*plus).text, "3");
}

}  // namespace
}  // namespace tavro::bridge
