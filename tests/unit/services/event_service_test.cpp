/*
 * Drives the event service the way the command dispatcher would, for listen, emit, emit_to and
 * unlisten, and checks both the replies and their effects on the shared page bridge. The fixture
 * builds one app with a single main web view, a bridge and the service made from it. call wraps
 * each command in a CommandCall whose responder fulfils a promise, then blocks on the future, so
 * every handled command must be answered. ok and error split the reply into JSON text or an error
 * string and record a failure when the other kind arrives.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "services/event/event_service.h"

#include "bridge/page_bridge.h"
#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::services {
namespace {

using namespace bridge;

// Calls the event service as the dispatcher would and waits for the single reply.
class EventService : public ::testing::Test {
 protected:
  runtime::App app{nullptr};
  std::shared_ptr<PageBridge> page_bridge = std::make_shared<PageBridge>(BridgeKey("0123456789abcdefghij"));
  runtime::Service service = make_event_service(page_bridge);
  std::shared_ptr<runtime::WebView> main_view = std::make_shared<runtime::WebView>("main", "main", nullptr);

  // The main view is added as a window before any test runs, so commands made from it find their
  // web view.
  EventService() { app.add_window(nullptr, main_view); }

  runtime::CommandReply call(const std::string& command, const std::string& body) {
    auto promise = std::make_shared<std::promise<runtime::CommandReply>>();
    auto future = promise->get_future();
    runtime::CommandCall c{app, main_view, command, Json::parse(body), {},
                           std::make_shared<runtime::CommandResponder>(
                               [promise](runtime::CommandReply r) { promise->set_value(std::move(r)); }),
                           std::nullopt};
    // The service must claim the command; if it returned false the responder would never fire and
    // future.get() would wait with no end.
    EXPECT_TRUE(service.on_command(c)) << command;
    return future.get();
  }
  std::string ok(const std::string& command, const std::string& body) {
    auto reply = call(command, body);
    if (auto* error = std::get_if<runtime::ReplyError>(&reply)) ADD_FAILURE() << command << ": " << error->value;
    auto* json = std::get_if<runtime::ReplyJson>(&reply);
    return json ? json->text : "";
  }
  std::string error(const std::string& command, const std::string& body) {
    auto reply = call(command, body);
    auto* e = std::get_if<runtime::ReplyError>(&reply);
    if (!e) {
      ADD_FAILURE() << command << " " << body << " succeeded";
      return "";
    }
    return e->value.get<std::string>();
  }
};

// Page listens and native listens draw ids from one counter. A page listen right after a native
// one gets the next id, and the following native listen comes after both page listens.
TEST_F(EventService, ListenReturnsTheNextIdOfTheSharedCounter) {
  EventId native = page_bridge->listen("x", ListenTarget::any(), [](const NativeEvent&) {});
  EXPECT_EQ(ok("listen", R"({"event":"tavro-fullscreen","target":{"kind":"Any"},"handler":7})"),
            std::to_string(native + 1));
  EXPECT_EQ(ok("listen", R"({"event":"","target":{"kind":"Window","label":"main"},"handler":8})"),
            std::to_string(native + 2));
  EXPECT_EQ(page_bridge->listen("x", ListenTarget::any(), [](const NativeEvent&) {}), native + 3);
  EXPECT_FALSE(page_bridge->page_keeps_window_open("main"));  // "Window" main, but not close-requested
}

// Each failure text names the argument and the command before the reader's own message. Event
// names allow only letters, digits and - / : _, so a space, a dot or a quote is rejected.
TEST_F(EventService, ArgumentFailuresAreWrapped) {
  const std::string rule = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  EXPECT_EQ(error("listen", "{}"),
            "invalid args `event` for command `listen`: command listen missing required key event");
  EXPECT_EQ(error("listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})"),
            "invalid args `event` for command `listen`: " + rule);
  EXPECT_EQ(error("emit", R"({"event":"a.b"})"), "invalid args `event` for command `emit`: " + rule);
  EXPECT_EQ(error("unlisten", R"({"event":"e'"})"), "invalid args `event` for command `unlisten`: " + rule);
  EXPECT_EQ(error("listen", R"({"event":"e","handler":1})"),
            "invalid args `target` for command `listen`: command listen missing required key target");
  EXPECT_TRUE(error("listen", R"({"event":"e","target":{"kind":"Nope"},"handler":1})")
                  .starts_with("invalid args `target` for command `listen`: unknown target kind `Nope`"));
  EXPECT_TRUE(error("emit_to", R"({"target":{"kind":"Window"},"event":"e"})")
                  .starts_with("invalid args `target` for command `emit_to`: missing field `label`"));
  EXPECT_TRUE(error("unlisten", R"({"event":"e","eventId":"1"})")
                  .starts_with("invalid args `eventId` for command `unlisten`: "));
  // Reading stops at the first failure, in declared order: emit_to reads the target first.
  EXPECT_TRUE(error("emit_to", R"({"event":"a b"})").starts_with("invalid args `target` for command `emit_to`"));
}

// An emit with no target reaches all four native listeners, App reaches only any and app, and
// Window main reaches any and window but not webview-window. A missing payload arrives as null.
// The expected order follows registration order within an emit and call order across emits.
TEST_F(EventService, EmitsReachNativeListenersByTarget) {
  std::vector<std::string> seen;
  std::mutex mutex;
  auto record = [&](std::string who) {
    return [&, who](const NativeEvent& e) {
      std::lock_guard lock(mutex);
      seen.push_back(who + "=" + std::string(e.payload));
    };
  };
  page_bridge->listen("e", ListenTarget::any(), record("any"));
  page_bridge->listen("e", ListenTarget::app(), record("app"));
  page_bridge->listen("e", ListenTarget::window("main"), record("window"));
  page_bridge->listen("e", ListenTarget::webview_window("main"), record("webview-window"));

  EXPECT_EQ(ok("emit", R"({"event":"e"})"), "null");
  EXPECT_EQ(ok("emit_to", R"({"target":{"kind":"App"},"event":"e","payload":{"a":[1]}})"), "null");
  EXPECT_EQ(ok("emit_to", R"({"target":{"kind":"Window","label":"main"},"event":"e","payload":2})"), "null");
  EXPECT_EQ(seen, (std::vector<std::string>{"any=null", "app=null", "window=null", "webview-window=null",
                                            R"(any={"a":[1]})", R"(app={"a":[1]})", "any=2", "window=2"}));
}

// One id is registered under two web view labels, so unlisten must drop it from both. An id that
// was never given out still gets a null reply.
TEST_F(EventService, UnlistenRemovesTheIdFromEveryWebView) {
  auto& registry = page_bridge->listeners();
  EventId id = registry.next_id();
  registry.add_page_handler("main", "shell://close-requested", ListenTarget::window("main"), id);
  registry.add_page_handler("second", "shell://close-requested", ListenTarget::webview_window("main"), id);
  EXPECT_TRUE(page_bridge->page_keeps_window_open("main"));
  EXPECT_EQ(ok("unlisten", R"({"event":"shell://close-requested","eventId":)" + std::to_string(id) + "}"), "null");
  EXPECT_FALSE(page_bridge->page_keeps_window_open("main"));
  EXPECT_EQ(ok("unlisten", R"({"event":"shell://close-requested","eventId":12345})"), "null");
}

// Only a close-requested handler whose target is WebviewWindow main keeps main open here; Any,
// AnyLabel, Webview, another window's label and other events do not. forget_webview then clears
// that handler again.
TEST_F(EventService, OnlyAnyOtherTargetDoesNotKeepTheWindowOpen) {
  auto& registry = page_bridge->listeners();
  registry.add_page_handler("main", "shell://close-requested", ListenTarget::any(), registry.next_id());
  registry.add_page_handler("main", "shell://close-requested", ListenTarget::any_label("main"), registry.next_id());
  registry.add_page_handler("main", "shell://close-requested", ListenTarget::webview("main"), registry.next_id());
  registry.add_page_handler("main", "shell://close-requested", ListenTarget::window("other"), registry.next_id());
  registry.add_page_handler("main", "shell://resize", ListenTarget::window("main"), registry.next_id());
  EXPECT_FALSE(page_bridge->page_keeps_window_open("main"));
  registry.add_page_handler("main", "shell://close-requested", ListenTarget::webview_window("main"), registry.next_id());
  EXPECT_TRUE(page_bridge->page_keeps_window_open("main"));
  page_bridge->forget_webview("main");
  EXPECT_FALSE(page_bridge->page_keeps_window_open("main"));
}

// The web view closes, and its listeners are cleared, after its listen script was handed
// over (from a worker that only queues the script, so it cannot fail).
TEST_F(EventService, AListenThatLosesTheRaceWithItsWebViewsCloseLeavesNothingBehind) {
  // The view is removed from the app and its listeners are cleared before the call, so listen must
  // fail with webview not found and leave no close handler behind.
  app.remove_webview("main");
  page_bridge->forget_webview("main");
  EXPECT_EQ(error("listen", R"({"event":"shell://close-requested","target":{"kind":"Window","label":"main"},"handler":7})"),
            "webview not found");
  EXPECT_FALSE(page_bridge->page_keeps_window_open("main"));

  // A new web view under the same label is not the one that called.
  app.add_window(nullptr, std::make_shared<runtime::WebView>("main", "main", nullptr));
  // The caller is still the removed main_view object, so a new view with the same label does not
  // make the listen succeed.
  EXPECT_EQ(error("listen", R"({"event":"shell://close-requested","target":{"kind":"Window","label":"main"},"handler":8})"),
            "webview not found");
  EXPECT_FALSE(page_bridge->page_keeps_window_open("main"));
}

// A command the service does not handle returns false and leaves the responder unused, so the
// dispatcher can pass it on.
TEST_F(EventService, UnknownCommandIsLeftToTheDispatcher) {
  auto responder = std::make_shared<runtime::CommandResponder>([](runtime::CommandReply) {});
  runtime::CommandCall c{app, main_view, "register_listener", Json::object(), {}, responder, std::nullopt};
  EXPECT_FALSE(service.on_command(c));
  EXPECT_FALSE(responder->used());
}

}  // namespace
}  // namespace tavro::services
