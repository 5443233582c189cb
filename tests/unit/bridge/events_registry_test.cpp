/*
 * Tests ListenerRegistry, which holds page handlers filed by web view label, event and target with
 * ids, and native handlers that it calls directly. emit() first hands each web view with handlers
 * of the event one script listing the matching page ids. It then calls the matching native
 * handlers in id order, and a refused script ends the emission with its error. Page and native ids
 * come from one counter. Handlers that emit, listen or unlisten during a delivery take effect only
 * after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge/event_registry.h"

namespace tavro::bridge {
namespace {

// A web view that records the scripts handed to it, or refuses them.
struct FakeView {
  // Must equal the label given to add_page_handler for this view to receive that handler's
  // scripts.
  std::string label;
  // When set, every script fails with an error, as a gone web view would.
  bool refuse = false;
  std::vector<std::string> scripts;

  // The script callback keeps a pointer to this FakeView, so the view must outlive every emit it
  // is passed to.
  PageView page() {
    return PageView{label, [this](const std::string& s) -> Status {
                      if (refuse) return fail("web view is gone");
                      scripts.push_back(s);
                      return {};
                    }};
  }
};

// The exact script expected per view. It looks up the page's listener function on window and calls
// it only if present. It passes the event name, the payload as JSON text and the matched ids as a
// JSON array.
std::string delivery(const std::string& event, const std::string& payload, const std::string& ids) {
  return "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && fn({event: '" +
         event + "', payload: " + payload + "}, " + ids + ") })()";
}

// next_id() and listen() draw on the same counter: 0 goes to next_id, 1 to the first listener, 2
// to next_id, 3 to the second listener.
TEST(ListenerRegistry, OneCounterForPageAndNativeListeners) {
  ListenerRegistry registry;
  EXPECT_EQ(registry.next_id(), 0u);
  EXPECT_EQ(registry.listen("a", ListenTarget::any(), [](const NativeEvent&) {}), 1u);
  EXPECT_EQ(registry.next_id(), 2u);
  EXPECT_EQ(registry.listen("b", ListenTarget::app(), [](const NativeEvent&) {}), 3u);
}

// Under everyone, every handler of the event matches whatever its target. So main gets ids 0 and 3
// in one script, and other gets 4 although its target is window main. quiet, with only pong
// handlers, gets nothing.
TEST(ListenerRegistry, PageDeliveryGoesOnlyToViewsWithHandlersOfTheEvent) {
  ListenerRegistry registry;
  FakeView main{"main"}, other{"other"}, quiet{"quiet"};
  registry.add_page_handler("main", "ping", ListenTarget::any(), 0);
  registry.add_page_handler("main", "ping", ListenTarget::app(), 3);
  registry.add_page_handler("other", "ping", ListenTarget::window("main"), 4);
  registry.add_page_handler("quiet", "pong", ListenTarget::any(), 5);

  ASSERT_TRUE(registry.emit("ping", Json::parse(R"({"n":1})"), EmitScope::everyone(),
                            {main.page(), other.page(), quiet.page()}));
  EXPECT_EQ(main.scripts, std::vector<std::string>{delivery("ping", R"({"n":1})", "[0,3]")});
  EXPECT_EQ(other.scripts, std::vector<std::string>{delivery("ping", R"({"n":1})", "[4]")});
  EXPECT_TRUE(quiet.scripts.empty());
}

// A view with handlers of the event gets a script even when no id matches. To App picks 1 and 2,
// and to Window main picks 1 and 3. The window scope adds the WebviewWindow handler 4, and f sent
// to Webview main gives an empty list.
TEST(ListenerRegistry, TargetedEmissionStillScriptsViewsWithNoMatchingId) {
  ListenerRegistry registry;
  FakeView main{"main"};
  registry.add_page_handler("main", "e", ListenTarget::any(), 1);
  registry.add_page_handler("main", "e", ListenTarget::app(), 2);
  registry.add_page_handler("main", "e", ListenTarget::window("main"), 3);
  registry.add_page_handler("main", "e", ListenTarget::webview_window("main"), 4);
  registry.add_page_handler("main", "f", ListenTarget::app(), 5);

  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::to(ListenTarget::app()), {main.page()}));
  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::to(ListenTarget::window("main")), {main.page()}));
  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::window("main"), {main.page()}));
  ASSERT_TRUE(registry.emit("f", Json(), EmitScope::to(ListenTarget::webview("main")), {main.page()}));
  EXPECT_EQ(main.scripts, (std::vector<std::string>{
                              delivery("e", "null", "[1,2]"),
                              delivery("e", "null", "[1,3]"),
                              delivery("e", "null", "[1,3,4]"),
                              delivery("f", "null", "[]"),
                          }));
}

TEST(ListenerRegistry, RefusedScriptStopsTheEmissionBeforeNativeHandlers) {
  ListenerRegistry registry;
  FakeView gone{"gone", true};
  // The page handler takes the id next_id hands out, so the native listener gets the next one.
  registry.add_page_handler("gone", "e", ListenTarget::any(), registry.next_id());
  int native_calls = 0;
  registry.listen("e", ListenTarget::any(), [&](const NativeEvent&) { ++native_calls; });
  // Scripts go out before native handlers run, so the refusal returns before the native handler is
  // ever called.
  auto status = registry.emit("e", Json(1), EmitScope::everyone(), {gone.page()});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "web view is gone");
  EXPECT_EQ(native_calls, 0);
}

TEST(ListenerRegistry, UnlistenRemovesTheIdInEveryWebView) {
  ListenerRegistry registry;
  FakeView a{"a"}, b{"b"};
  registry.add_page_handler("a", "e", ListenTarget::any(), 7);
  registry.add_page_handler("b", "e", ListenTarget::any(), 7);
  registry.add_page_handler("b", "e", ListenTarget::app(), 7);  // same id, another target
  registry.add_page_handler("b", "e", ListenTarget::any(), 8);
  // Removal goes by event and id across every view and every target. An unknown id, or another
  // event's name, changes nothing, so b keeps 8.
  registry.remove_page_handlers("e", 7);
  registry.remove_page_handlers("e", 99);  // matches nothing
  registry.remove_page_handlers("other", 8);
  // A view whose handlers of the event are all gone gets no script at all, unlike the empty list
  // sent when handlers remain but none match.
  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::everyone(), {a.page(), b.page()}));
  EXPECT_TRUE(a.scripts.empty());  // its only set emptied and went away
  EXPECT_EQ(b.scripts, std::vector<std::string>{delivery("e", "null", "[8]")});
}

TEST(ListenerRegistry, ClosedWebViewLosesItsPageHandlers) {
  ListenerRegistry registry;
  registry.add_page_handler("main", "shell://close-requested", ListenTarget::window("main"), 1);
  // has_page_handler asks whether any page handler of the event has a target the predicate
  // accepts; this one accepts Window or WebviewWindow targets labelled main.
  auto guards_main = [](const ListenTarget& t) {
    return (t.kind == ListenTarget::Kind::Window || t.kind == ListenTarget::Kind::WebviewWindow) && t.label == "main";
  };
  EXPECT_TRUE(registry.has_page_handler("shell://close-requested", guards_main));
  EXPECT_FALSE(registry.has_page_handler("shell://resize", guards_main));
  // remove_webview drops every page handler filed under that label.
  registry.remove_webview("main");
  EXPECT_FALSE(registry.has_page_handler("shell://close-requested", guards_main));
}

TEST(ListenerRegistry, NativeHandlersGetTheirOwnIdAndPayloadInIdOrder) {
  ListenerRegistry registry;
  std::vector<std::string> seen;
  auto record = [&](const NativeEvent& e) { seen.push_back(std::to_string(e.id) + ":" + std::string(e.payload)); };
  registry.listen("e", ListenTarget::any(), record);                    // 0
  registry.listen("e", ListenTarget::window("main"), record);           // 1
  registry.listen("e", ListenTarget::webview_window("main"), record);   // 2
  registry.listen("e", ListenTarget::app(), record);                    // 3
  registry.listen("other", ListenTarget::any(), record);                // 4

  // The window scope reaches the Any, Window main and WebviewWindow main handlers but not App.
  // Each sees its own id and the payload as dumped JSON.
  ASSERT_TRUE(registry.emit("e", Json::parse(R"({"width":3})"), EmitScope::window("main"), {}));
  EXPECT_EQ(seen, (std::vector<std::string>{R"(0:{"width":3})", R"(1:{"width":3})", R"(2:{"width":3})"}));
  seen.clear();
  // to(App) reaches only the Any and App handlers.
  ASSERT_TRUE(registry.emit("e", Json("x"), EmitScope::to(ListenTarget::app()), {}));
  EXPECT_EQ(seen, (std::vector<std::string>{R"(0:"x")", R"(3:"x")"}));
}

TEST(ListenerRegistry, RemovingATargetDropsOnlyHandlersWithExactlyThatTarget) {
  ListenerRegistry registry;
  std::vector<EventId> seen;
  auto record = [&](const NativeEvent& e) { seen.push_back(e.id); };
  EventId any = registry.listen("e", ListenTarget::any(), record);
  registry.listen("e", ListenTarget::window("main"), record);
  registry.listen("e", ListenTarget::webview_window("main"), record);
  EventId other = registry.listen("e", ListenTarget::window("other"), record);
  EventId label = registry.listen("e", ListenTarget::any_label("main"), record);
  // Removal by target compares targets exactly, so AnyLabel main stays even though it would match
  // a window labelled main.
  registry.remove_native_handlers(ListenTarget::window("main"));
  registry.remove_native_handlers(ListenTarget::webview_window("main"));
  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::everyone(), {}));
  EXPECT_EQ(seen, (std::vector<EventId>{any, other, label}));
  seen.clear();
  // unlisten removes the one handler with the id that listen returned.
  registry.unlisten(other);
  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::everyone(), {}));
  EXPECT_EQ(seen, (std::vector<EventId>{any, label}));
}

TEST(ListenerRegistry, HandlerThatEmitsRunsTheSecondDeliveryAfterTheFirst) {
  ListenerRegistry registry;
  FakeView main{"main"};
  // The page handler takes its id from the counter before the native listeners take theirs.
  registry.add_page_handler("main", "second", ListenTarget::any(), registry.next_id());
  std::vector<std::string> order;
  registry.listen("first", ListenTarget::any(), [&](const NativeEvent&) {
    order.push_back("first:a:start");
    ASSERT_TRUE(registry.emit("second", Json(2), EmitScope::everyone(), {main.page()}));
    // The page got its script at once; the native part waits.
    order.push_back("first:a:end pages=" + std::to_string(main.scripts.size()));
  });
  registry.listen("first", ListenTarget::any(), [&](const NativeEvent&) { order.push_back("first:b"); });
  registry.listen("second", ListenTarget::any(), [&](const NativeEvent& e) {
    order.push_back("second:" + std::string(e.payload));
  });
  // The nested emit scripts the page at once, but its native delivery is queued and runs only
  // after first:b ends the outer delivery.
  ASSERT_TRUE(registry.emit("first", Json(1), EmitScope::everyone(), {main.page()}));
  EXPECT_EQ(order, (std::vector<std::string>{"first:a:start", "first:a:end pages=1", "first:b", "second:2"}));
}

TEST(ListenerRegistry, HandlerThatListensOrUnlistensTakesEffectAfterTheDelivery) {
  ListenerRegistry registry;
  std::vector<std::string> order;
  EventId late = 0;
  EventId self = 0;
  // self is assigned before any emit, so the handler, which captures it by reference, sees its
  // real id.
  self = registry.listen("e", ListenTarget::any(), [&](const NativeEvent& e) {
    order.push_back("self " + std::to_string(e.id));
    registry.unlisten(self);
    late = registry.listen("e", ListenTarget::any(), [&](const NativeEvent& e2) {
      order.push_back("late " + std::to_string(e2.id));
    });
  });
  registry.listen("e", ListenTarget::any(), [&](const NativeEvent&) { order.push_back("other"); });
  // In the first emission the unlisten and listen wait until it ends, so other still runs and late
  // is not called. In the second, self is gone, and late runs after other because native handlers
  // run in id order.
  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::everyone(), {}));
  ASSERT_TRUE(registry.emit("e", Json(), EmitScope::everyone(), {}));
  EXPECT_EQ(order, (std::vector<std::string>{"self 0", "other", "other", "late " + std::to_string(late)}));
}

TEST(ListenerRegistry, ConcurrentEmittersNeitherDeadlockNorLoseDeliveries) {
  ListenerRegistry registry;
  std::atomic<int> calls{0};
  registry.listen("e", ListenTarget::any(), [&](const NativeEvent&) {
    ++calls;
    std::this_thread::yield();
  });
  // A handler that emits from inside a delivery, while other threads emit too.
  registry.listen("e", ListenTarget::any(), [&](const NativeEvent& e) {
    // The payload is dumped JSON text, so Json(1) compares equal to "1"; only thread 0's emits
    // nest an inner emit.
    if (e.payload == "1") (void)registry.emit("inner", Json(), EmitScope::everyone(), {});
  });
  std::atomic<int> inner{0};
  registry.listen("inner", ListenTarget::any(), [&](const NativeEvent&) { ++inner; });

  // 4 threads of 500 emits each give 2000 calls, and only thread 0's 500 emits trigger one inner
  // emit each.
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) (void)registry.emit("e", Json(t == 0 ? 1 : 0), EmitScope::everyone(), {});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), kThreads * kEach);
  EXPECT_EQ(inner.load(), kEach);
}

}  // namespace
}  // namespace tavro::bridge
