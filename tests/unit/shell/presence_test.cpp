/*
 * Checks the exact text of the full-screen sync script, then checks that window resizes reach a
 * page only once it has committed a document. The fixture builds a real toolkit window around a
 * web view and registers both with an App under the name "main". The view's user script posts a
 * trace message, which the fixture's handler appends to trace_ in arrival order. resize() feeds a
 * bare Resized event through handle_window_event, and load_page() spins the main loop until the
 * engine reports the load finished.
 */
#include "shell/presence.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/main_thread.h"
#include "../../support/toolkit_display.h"

namespace tavro::shell {
namespace {

// The strings are compared character for character, so the data attribute and event name the
// fixture's page script listens for must stay in step with them.
TEST(Presence, FullscreenSyncScriptText) {
  EXPECT_EQ(fullscreen_sync_script(true),
            "document.documentElement.dataset.tavroFullscreen = 'true'; window.dispatchEvent(new "
            "CustomEvent('tavro-fullscreen-changed', { detail: true }));");
  EXPECT_EQ(fullscreen_sync_script(false),
            "document.documentElement.dataset.tavroFullscreen = 'false'; window.dispatchEvent(new "
            "CustomEvent('tavro-fullscreen-changed', { detail: false }));");
}

// A real window and web view whose page reports, through a script message, each document
// the engine starts its scripts in and each full-screen notice it hears. Needs a display.
class FullscreenSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: every later step opens toolkit objects that need a display.
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
    runtime::init_main_thread();
    app_ = std::make_unique<runtime::App>(nullptr);
    bridge_ = bridge::make_page_bridge().value();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        "window.webkit.messageHandlers.trace.postMessage('scripts in ' + location.href);"
        "window.addEventListener('tavro-fullscreen-changed', e => window.webkit.messageHandlers.trace.postMessage("
        "'notice ' + e.detail + ' ' + document.documentElement.dataset.tavroFullscreen));",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Unary + turns the captureless lambda into a plain function pointer, which G_CALLBACK needs;
    // `self` is the fixture, so each posted message lands in trace_.
    g_signal_connect(content, "script-message-received::trace", G_CALLBACK(+[](WebKitUserContentManager*,
                                                                               WebKitJavascriptResult* r,
                                                                               gpointer self) {
                       JSCValue* value = webkit_javascript_result_get_js_value(r);
                       // jsc_value_to_string returns a newly allocated C string; it is copied into
                       // the vector, then freed.
                       char* text = jsc_value_to_string(value);
                       static_cast<FullscreenSync*>(self)->trace_.push_back(text);
                       g_free(text);
                     }),
                     this);
    // Registering the name is what makes window.webkit.messageHandlers.trace exist in the page, so
    // the script's postMessage calls have somewhere to go.
    webkit_user_content_manager_register_script_message_handler(content, "trace");

    GtkWidget* gw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    // The view was created with the content manager, so the local reference can be dropped here.
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(gw), GTK_WIDGET(view_));
    // Both wrappers share the name "main" and the same GTK objects; add_window registers them so
    // handle_window_event can reach the view.
    window_ = std::make_shared<runtime::Window>("main", GTK_WINDOW(gw));
    webview_ = std::make_shared<runtime::WebView>("main", "main", view_);
    app_->add_window(window_, webview_);
    gtk_widget_show_all(gw);
  }

  void TearDown() override {
    // Skipped when the test already destroyed the window itself.
    if (window_ && !window_->destroyed()) gtk_widget_destroy(GTK_WIDGET(window_->gtk()));
  }

  void resize() { handle_window_event(*app_, *bridge_, *window_, {runtime::WindowEvent::Kind::Resized}); }

  // Runs the loop until `done` or a few seconds have passed.
  template <typename Done>
  void spin_until(Done done) {
    // Ten-second cap; g_main_context_iteration with TRUE blocks until some source is ready, so
    // `done` is rechecked after each dispatched event.
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  }

  void load_page() {
    bool finished = false;
    // The handler writes into `finished`, a local, so it is disconnected before this function
    // returns.
    gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
                                 }),
                                 &finished);
    // The base URI is what location.href reports, hence the first expected trace entry.
    webkit_web_view_load_html(view_, "<!DOCTYPE html><p>page</p>", "https://page.test/");
    spin_until([&] { return finished; });
    g_signal_handler_disconnect(view_, id);
    ASSERT_TRUE(finished);
  }

  std::unique_ptr<runtime::App> app_;
  std::shared_ptr<bridge::PageBridge> bridge_;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<runtime::Window> window_;
  std::shared_ptr<runtime::WebView> webview_;
  std::vector<std::string> trace_;
};

TEST_F(FullscreenSync, ThePageHearsOfResizesOnceItHasCommitted) {
  EXPECT_FALSE(webview_->has_page());
  resize();
  resize();
  load_page();
  EXPECT_TRUE(webview_->has_page());
  resize();
  // Two messages are expected: the script start for the loaded document, and one notice from the
  // resize after the load. In "notice false false" the event detail and the dataset attribute both
  // read false, meaning not full screen.
  spin_until([&] { return trace_.size() >= 2; });
  // The resizes before the page told nothing to anyone; the one after reached the page.
  EXPECT_EQ(trace_, (std::vector<std::string>{"scripts in https://page.test/", "notice false false"}));

  // Destroying the window also drops the view's page, so has_page turns false.
  gtk_widget_destroy(GTK_WIDGET(window_->gtk()));
  EXPECT_FALSE(webview_->has_page());
}

}  // namespace
}  // namespace tavro::shell
