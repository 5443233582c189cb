// The application follows its toolkit windows and web views: whoever destroys them, the
// handles read as gone and each notice is raised exactly once. Needs a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "../../support/toolkit_display.h"

namespace tavro::runtime {
namespace {

// Fixture that records, in order, each window-destroyed event and each web-view-closed notice in
// trace_. Tests use it to count notices and check their order after toolkit widgets are destroyed
// by hand.
class WindowLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    // When no display can be opened, the macro skips the test, so no toolkit call below runs.
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
    init_main_thread();
    app_ = std::make_unique<App>(nullptr);
    // Only Destroyed events add a trace entry; every other event kind passes unrecorded.
    app_->on_window_event([this](Window& w, const WindowEvent& e) {
      if (e.kind == WindowEvent::Kind::Destroyed) trace_.push_back("window destroyed " + w.label());
    });
    // A suffix is added if the view is still in the app's table or still has a WebKit object. None
    // of the expected traces carry a suffix, so a suffix means the notice came before cleanup.
    app_->on_webview_closed([this](WebView& v) {
      // Already out of the table and unusable when the hooks hear of it.
      trace_.push_back("view closed " + v.label() + (app_->webview(v.label()) ? " (still listed)" : "") +
                       (v.webkit() ? " (still usable)" : ""));
    });
  }

  // A window `label` holding a web view of the same label.
  std::pair<std::shared_ptr<Window>, std::shared_ptr<WebView>> open(const std::string& label) {
    // Builds a real GTK toplevel holding a WebKit view. The two handles wrap those widgets, and
    // add_window registers both under the same label.
    GtkWidget* gw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(gw), view);
    auto window = std::make_shared<Window>(label, GTK_WINDOW(gw));
    auto webview = std::make_shared<WebView>(label, label, WEBKIT_WEB_VIEW(view));
    app_->add_window(window, webview);
    return {window, webview};
  }

  std::unique_ptr<App> app_;
  std::vector<std::string> trace_;
};

// Destroying the first window must make its view read as gone, refuse navigate and
// evaluate_script, and drop both "main" lookups. The trace gets the window notice and then the
// view notice, and "other" is left alone.
TEST_F(WindowLifetime, DestroyingAWindowTakesItsWebViewAlongAndNotifiesOnce) {
  auto [window, webview] = open("main");
  auto [other, other_view] = open("other");
  gtk_widget_destroy(GTK_WIDGET(window->gtk()));

  EXPECT_TRUE(window->destroyed());
  EXPECT_EQ(webview->webkit(), nullptr);
  EXPECT_FALSE(webview->navigate("https://example.com/").ok());
  EXPECT_FALSE(webview->evaluate_script("1").ok());
  EXPECT_EQ(app_->window("main"), nullptr);
  EXPECT_EQ(app_->webview("main"), nullptr);
  EXPECT_EQ(trace_, (std::vector<std::string>{"window destroyed main", "view closed main"}));
  EXPECT_NE(app_->window("other"), nullptr);
  EXPECT_NE(app_->webview("other"), nullptr);

  gtk_widget_destroy(GTK_WIDGET(other->gtk()));
  // Destroying "other" adds its own window and view notices: two plus two gives 4, with none
  // raised twice.
  EXPECT_EQ(trace_.size(), 4u);
}

// Destroying only the WebKit widget closes the view and removes it from the table, but the window
// stays listed and alive. Its later destruction adds one window notice and no second view notice.
TEST_F(WindowLifetime, AWebViewDestroyedAloneLeavesItsWindowOpen) {
  auto [window, webview] = open("main");
  gtk_widget_destroy(GTK_WIDGET(webview->webkit()));

  EXPECT_EQ(webview->webkit(), nullptr);
  EXPECT_EQ(app_->webview("main"), nullptr);
  EXPECT_EQ(app_->window("main"), window);
  EXPECT_FALSE(window->destroyed());
  EXPECT_EQ(trace_, (std::vector<std::string>{"view closed main"}));

  gtk_widget_destroy(GTK_WIDGET(window->gtk()));
  EXPECT_EQ(trace_, (std::vector<std::string>{"view closed main", "window destroyed main"}));
}

// Opening twice under "main" replaces the first pair in the table. Destroying the old window must
// not remove the newer entries.
TEST_F(WindowLifetime, AReplacementUnderTheSameLabelStaysListed) {
  auto [old_window, old_view] = open("main");
  auto [window, webview] = open("main");
  gtk_widget_destroy(GTK_WIDGET(old_window->gtk()));

  EXPECT_EQ(app_->window("main"), window);
  EXPECT_EQ(app_->webview("main"), webview);
  EXPECT_NE(webview->webkit(), nullptr);
  gtk_widget_destroy(GTK_WIDGET(window->gtk()));
}

// The App is reset before the widget is destroyed. The handles still turn to gone, but the app's
// hooks no longer run, so trace_ stays empty.
TEST_F(WindowLifetime, WidgetsThatOutliveTheApplicationNotifyNobody) {
  auto [window, webview] = open("main");
  app_.reset();
  GtkWidget* gw = GTK_WIDGET(window->gtk());
  gtk_widget_destroy(gw);
  EXPECT_TRUE(window->destroyed());
  EXPECT_EQ(webview->webkit(), nullptr);
  EXPECT_TRUE(trace_.empty());
}

// Handles built on null widgets read as destroyed, not visible, and with an empty URI. add_window
// still accepts such a pair and lists the window under "w".
TEST_F(WindowLifetime, HandlesWithoutAWidgetReadAsGone) {
  Window window("w", nullptr);
  WebView webview("v", "w", nullptr);
  EXPECT_TRUE(window.destroyed());
  EXPECT_FALSE(window.is_visible());
  EXPECT_EQ(webview.current_uri(), "");
  app_->add_window(std::make_shared<Window>("w", nullptr), std::make_shared<WebView>("v", "w", nullptr));
  EXPECT_NE(app_->window("w"), nullptr);
}

}  // namespace
}  // namespace tavro::runtime
