// Events and channels in a real web view: the page bridge, the event and channel services
// and the window's toolkit signals, as start-up puts them together. Needs a display.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge/assets/asset_scheme.h"
#include "bridge/bridge.h"
#include "services/channel/channel_service.h"
#include "services/event/event_service.h"
#include "bridge/events.h"
#include "bridge/page_channel.h"
#include "context/builtin_context.h"
#include "runtime/main_thread.h"
#include "shell/window_event_source.h"
#include "../../support/toolkit_display.h"

namespace tavro::shell {
namespace {

// The page reports through its own message handler; `call` runs a command and reports
// "<tag> ok <json>" or "<tag> error <json>".
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
const report = (text) => window.webkit.messageHandlers.test.postMessage(text);
const bridge = window.__BRIDGE_INTERNALS__;
window.call = (tag, cmd, args, options) => bridge.invoke(cmd, args, options).then(
  (v) => report(tag + ' ok ' + JSON.stringify(v)), (e) => report(tag + ' error ' + JSON.stringify(e)));
window.listenTo = (tag, event, target) => {
  const handler = bridge.transformCallback((e) => report(tag + ' got ' + JSON.stringify(e)));
  call(tag, 'plugin:event|listen', { event, target, handler });
};
window.channel = bridge.transformCallback((m) => {
  if (m.end) report('channel end ' + m.index);
  else report('channel message ' + m.index + ' ' + m.message.length);
});
const seen = [];
window.ordered = bridge.transformCallback((m) => {
  if (m.end) { report('ordered end ' + m.index + ' ' + seen.join(',')); return; }
  seen.push(m.index + ':' + m.message);
  if (m.message === 3) throw new Error('a page callback that fails');
});
report('loaded');
</script>)HTML";

// Sets up a full app with the built-in context, the page bridge, the event and channel services
// and the bridge. It opens a real window whose web view loads kPage over the appasset scheme.
// Every string the page posts lands in reports_.
class EventsInWebView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the test, rather than failing it, when no display can be opened.
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
    runtime::init_main_thread();
    auto built = context::build_builtin_context(bridge::make_embedded_asset_table());
    ASSERT_TRUE(built.ok()) << built.error();
    // The app shares ownership of the built context.
    app_ = std::make_unique<runtime::App>(std::make_shared<const context::BuiltInContext>(std::move(built).value()));
    auto made = bridge::make_page_bridge();
    ASSERT_TRUE(made.ok()) << made.error();
    page_bridge_ = std::move(*made);
    // Events are installed and both services set up on the same page_bridge_ before
    // install_bridge, in the start-up order.
    bridge::install_events(*app_, page_bridge_);
    ASSERT_TRUE(app_->add_and_setup_service(services::make_event_service(page_bridge_)));
    ASSERT_TRUE(app_->add_and_setup_service(services::make_channel_service(page_bridge_)));
    bridge::install_bridge(*app_, page_bridge_);

    // An ephemeral context keeps no website data on disk between runs.
    context_ = GObj<WebKitWebContext>(adopt_ref, webkit_web_context_new_ephemeral());
    app_->web_context_created(context_.get());
    // The client's own origin, so every event command is granted.
    webkit_web_context_register_uri_scheme(
        context_.get(), "appasset",
        [](WebKitURISchemeRequest* request, gpointer) {
          // Whatever the request path, every request on the scheme is answered with kPage. A
          // length of -1 means the string is read up to its NUL, and no destroy function is passed
          // because kPage is static.
          GObj<GInputStream> page(adopt_ref, g_memory_input_stream_new_from_data(kPage, -1, nullptr));
          webkit_uri_scheme_request_finish(request, page.get(), -1, "text/html");
        },
        nullptr, nullptr);

    gtk_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(gtk_window_), 800, 600);
    // Built with context_ so the view serves appasset pages and carries the app's setup for that
    // context.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(gtk_window_), GTK_WIDGET(view));
    // Window and web view are both labelled "main", the label that the Window and WebviewWindow
    // targets in the tests name.
    window_ = std::make_shared<runtime::Window>("main", GTK_WINDOW(gtk_window_));
    webview_ = std::make_shared<runtime::WebView>("main", "main", view);
    app_->add_window(window_, webview_);
    app_->webview_created(*webview_);
    connect_window_events(*app_, window_);

    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // "test" is the handler name that kPage's report function posts to.
    webkit_user_content_manager_register_script_message_handler(manager, "test");
    g_signal_connect(manager, "script-message-received::test",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
                       GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(r)));
                       // Called from the main loop, so reports_ grows only while the test pumps
                       // it.
                       static_cast<EventsInWebView*>(self)->reports_.push_back(text.get());
                     }),
                     this);
    webkit_web_view_load_uri(view, "appasset://localhost/index.html");
    gtk_widget_show_all(gtk_window_);
    // Waits for the page script to run, so the bridge's callbacks exist before any test calls into
    // the page.
    wait_report("loaded");
  }
  void TearDown() override {
    // Destroys the widget only if the window still holds it; a close test may already have
    // destroyed it.
    if (window_ && window_->gtk()) gtk_widget_destroy(gtk_window_);
    // Lets destroy handlers and queued callbacks run while the app still exists, before it is
    // reset.
    pump_for(std::chrono::milliseconds(50));
    app_.reset();
  }

  // Only checks that the script was started; its outcome comes back later as a report.
  void run(const std::string& script) { ASSERT_TRUE(webview_->evaluate_script(script)); }

  // Pumps the loop until a report starting with `prefix` arrives; "" on time-out.
  std::string wait_report(const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Each pass scans all reports from the start, so the earliest match is returned even if later
    // ones share the prefix.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& r : reports_)
        if (r.starts_with(prefix)) return r;
      // Non-blocking iteration, so the wait busy-spins until a report or the deadline.
      g_main_context_iteration(nullptr, FALSE);
    }
    // ADD_FAILURE marks the test failed but lets it go on with the empty result.
    ADD_FAILURE() << "no report starting with \"" << prefix << "\"";
    return "";
  }
  void pump_for(std::chrono::milliseconds span) {
    auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  }
  size_t count(const std::string& prefix) const {
    return size_t(std::count_if(reports_.begin(), reports_.end(), [&](const auto& r) { return r.starts_with(prefix); }));
  }

  std::shared_ptr<bridge::PageBridge> page_bridge_;
  std::unique_ptr<runtime::App> app_;
  GObj<WebKitWebContext> context_;
  GtkWidget* gtk_window_ = nullptr;
  std::shared_ptr<runtime::Window> window_;
  std::shared_ptr<runtime::WebView> webview_;
  std::vector<std::string> reports_;
};

TEST_F(EventsInWebView, PageHearsItsOwnEmitsAndNotAfterUnlisten) {
  run("listenTo('a', 'ping', {kind: 'Any'})");
  std::string listened = wait_report("a ok ");
  // The listen reply reads "a ok <id>"; dropping the five characters of "a ok " leaves the
  // listener id as JSON number text.
  std::string id = listened.substr(5);
  run("call('emit', 'plugin:event|emit', {event: 'ping', payload: {n: 1}})");
  // The delivered event carries the listener's own id next to name and payload.
  EXPECT_EQ(wait_report("a got "), "a got {\"event\":\"ping\",\"payload\":{\"n\":1},\"id\":" + id + "}");
  EXPECT_EQ(wait_report("emit "), "emit ok null");

  // A name with a space is rejected with the error text below instead of being emitted.
  run("call('bad', 'plugin:event|emit', {event: 'a b'})");
  EXPECT_EQ(wait_report("bad "),
            "bad error \"invalid args `event` for command `emit`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`.\"");

  run("call('off', 'plugin:event|unlisten', {event: 'ping', eventId: " + id + "})");
  EXPECT_EQ(wait_report("off "), "off ok null");
  run("call('emit2', 'plugin:event|emit', {event: 'ping'})");
  wait_report("emit2 ok");
  // Gives a late, wrongly delivered event time to arrive before counting.
  pump_for(std::chrono::milliseconds(200));
  // Exactly one delivery: the first emit reached the listener and the emit after unlisten did not.
  EXPECT_EQ(count("a got "), 1u);
}

TEST_F(EventsInWebView, ResizingTheWindowReachesTheWebviewWindowListener) {
  run("listenTo('r', 'shell://resize', {kind: 'WebviewWindow', label: 'main'})");
  wait_report("r ok ");
  // The resize is in logical pixels while the payload is in device pixels. At scale 2, for
  // example, 1000 x 700 is expected as 2000 x 1400.
  gtk_window_resize(GTK_WINDOW(gtk_window_), 1000, 700);
  const int scale = gtk_widget_get_scale_factor(gtk_window_);
  std::string expected = "\"payload\":{\"width\":" + std::to_string(1000 * scale) +
                         ",\"height\":" + std::to_string(700 * scale) + "}";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    // Matches on a substring, since resize events with other sizes, such as the first allocation,
    // may come first.
    for (const auto& r : reports_) seen = seen || (r.starts_with("r got ") && r.find(expected) != std::string::npos);
    g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_TRUE(seen) << "no shell://resize with " << expected;
}

TEST_F(EventsInWebView, CloseRequestListenerForWindowMainKeepsItOpen) {
  run("listenTo('c', 'shell://close-requested', {kind: 'Window', label: 'main'})");
  wait_report("c ok ");
  // gtk_window_close asks to close as a user's close click would, rather than destroying the
  // window.
  gtk_window_close(GTK_WINDOW(gtk_window_));
  EXPECT_TRUE(wait_report("c got ").find("\"payload\":null") != std::string::npos);
  pump_for(std::chrono::milliseconds(200));
  // A listener targeted at Window "main" holds the close, so the window is still alive 200 ms
  // later.
  EXPECT_FALSE(window_->destroyed());
}

TEST_F(EventsInWebView, CloseRequestListenerForAnyLetsItClose) {
  run("listenTo('c', 'shell://close-requested', {kind: 'Any'})");
  wait_report("c ok ");
  gtk_window_close(GTK_WINDOW(gtk_window_));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!window_->destroyed() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(window_->destroyed());
}

TEST_F(EventsInWebView, LargeChannelMessageIsParkedAndFetchedOnce) {
  // The quotes make it a JSON string literal, sent as raw reply JSON.
  std::string big = "\"" + std::string(20000, 'x') + "\"";
  {
    bridge::CallbackId id = 0;
    run("report('channel id ' + channel)");
    // Skips the eleven characters of "channel id " to parse the page's callback id.
    id = bridge::CallbackId(std::stoul(wait_report("channel id ").substr(11)));
    // Leaving the block destroys the channel. The end report that follows carries index 2, one
    // past the two messages.
    bridge::PageChannel channel(id, page_bridge_->channel_peer(*app_, webview_));
    ASSERT_TRUE(channel.send_json(Json("small")));
    ASSERT_TRUE(channel.send(runtime::ReplyJson{big}));
  }
  // "small" has length 5.
  EXPECT_EQ(wait_report("channel message 0 "), "channel message 0 5");
  // The large message is parked, per the test's name; the page still receives all 20000
  // characters.
  EXPECT_EQ(wait_report("channel message 1 "), "channel message 1 20000");
  EXPECT_EQ(wait_report("channel end "), "channel end 2");
  // The page fetched data id 0; a second fetch finds nothing.
  run("call('again', 'plugin:__BRIDGE_CHANNEL__|fetch', null, {headers: {'Bridge-Channel-Id': '0'}})");
  // Header id '0' names the parked data the page already fetched, so a second fetch finds nothing.
  EXPECT_EQ(wait_report("again "), "again error \"data not found\"");
  run("call('nohdr', 'plugin:__BRIDGE_CHANNEL__|fetch', null)");
  // Without the Bridge-Channel-Id header the fetch is refused before any lookup.
  EXPECT_EQ(wait_report("nohdr "), "nohdr error \"missing channel id header\"");
}

// Messages sent from a worker while the main thread is busy reach the page together; each
// still arrives once, in order, and a callback that throws does not cost the others.
TEST_F(EventsInWebView, ChannelMessagesFromAWorkerKeepTheirOrderAndStandAlone) {
  run("report('ordered id ' + ordered)");
  auto id = bridge::CallbackId(std::stoul(wait_report("ordered id ").substr(11)));
  constexpr int kFromWorker = 100;
  {
    bridge::PageChannel channel(id, page_bridge_->channel_peer(*app_, webview_));
    std::thread worker([&] {
      // A failed ASSERT here only returns from the worker's lambda; the test is still marked
      // failed.
      for (int i = 0; i < kFromWorker; ++i) ASSERT_TRUE(channel.send_json(Json(i)));
    });
    // Joined first, so all of the worker's messages are queued before the main thread sends its
    // own.
    worker.join();
    // On the main thread, with the worker's messages still queued: it must come after them.
    ASSERT_TRUE(channel.send_json(Json(kFromWorker)));
  }
  std::string expected = "ordered end " + std::to_string(kFromWorker + 1) + " ";
  // The expected end report is "ordered end 101 0:0,1:1,...,100:100". It includes 3:3 even though
  // the page callback threw on that message.
  for (int i = 0; i <= kFromWorker; ++i) expected += std::to_string(i) + ":" + std::to_string(i) + (i < kFromWorker ? "," : "");
  EXPECT_EQ(wait_report("ordered end "), expected);
}

}  // namespace
}  // namespace tavro::shell
