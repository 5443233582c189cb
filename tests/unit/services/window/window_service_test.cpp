// The window and web-view services against real toolkit windows on the test display (no
// window manager: what needs one is shown end to end).
#include "services/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bridge/arguments.h"
#include "bridge/json_text.h"
#include "runtime/main_thread.h"
#include "runtime/monitors.h"
#include "runtime/resource_table.h"
#include "services/image/page_image.h"
#include "services/webview/webview_service.h"
#include "../service_call.h"
#include "../../../support/toolkit_display.h"

namespace tavro::services {
namespace {

using testing::answered_json;
using testing::rejected_with;
using testing::ServiceCall;

// Runs commands against two real toolkit windows: "main" with a web view and "side" without one.
// The calls come from main's page, as the dispatcher would make them.
class WindowServiceTest : public ::testing::Test {
 protected:
  // Skips the test when there is no display. init_main_thread comes before any window is made.
  // SetUp then turns the loop until the web view is 300 pixels wide, so the geometry tests see the
  // final size.
  void SetUp() override {
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
    runtime::init_main_thread();
    main_ = add_window("main", "Probe", true);
    side_ = add_window("side", "Side", false);
    (void)test::run_main_context_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(view_)) == 300; });
  }
  // Destroys each toplevel still in the list; the close test takes side out once it has destroyed
  // it.
  void TearDown() override {
    for (GtkWidget* w : toplevels_) gtk_widget_destroy(w);
  }

  // A 300x200 toplevel; the first one holds a real web view.
  GtkWindow* add_window(const char* label, const char* title, bool with_view) {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    toplevels_.push_back(w);
    gtk_window_set_title(GTK_WINDOW(w), title);
    // The 300x200 default is the size the geometry tests expect back.
    gtk_window_set_default_size(GTK_WINDOW(w), 300, 200);
    std::shared_ptr<runtime::WebView> view;
    if (with_view) {
      view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
      gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view_));
      // The label serves as both the window label and the web view label, which is why
      // get_all_webviews reports main under main.
      view = std::make_shared<runtime::WebView>(label, label, view_);
    }
    gtk_widget_show_all(w);
    // side is registered with a null view, so web view commands addressed to it fail with "webview
    // not found".
    f_.app.add_window(std::make_shared<runtime::Window>(label, GTK_WINDOW(w)), view);
    return GTK_WINDOW(w);
  }

  // Runs the command the way the dispatcher does, from the page of "main", and keeps the
  // loop turning until the worker has answered.
  ServiceCall::Outcome call(const runtime::Service& service, const std::string& command, const Json& body) {
    // The outcome is shared with the responder, which may run later from the loop. Waking the main
    // context makes run_main_context_until check its condition again.
    auto outcome = std::make_shared<ServiceCall::Outcome>();
    auto responder = std::make_shared<runtime::CommandResponder>([outcome](runtime::CommandReply r) {
      ++outcome->replies;
      outcome->reply = std::move(r);
      g_main_context_wakeup(nullptr);
    });
    // The call comes from main's web view, so a command without a label acts on main.
    runtime::CommandCall c{f_.app, f_.app.webview("main"), command, runtime::Body(body), {}, responder, std::nullopt};
    outcome->handled = service.on_command(c);
    // An unhandled command never replies, so the loop is turned only when on_command returned
    // true.
    if (outcome->handled) (void)test::run_main_context_until([&] { return outcome->replies > 0; });
    return *outcome;
  }
  ServiceCall::Outcome window(const std::string& command, const Json& body = Json::object()) {
    return call(window_service_, command, body);
  }

  ServiceCall f_;
  runtime::Service window_service_ = make_window_service();
  runtime::Service webview_service_ = make_webview_service();
  std::vector<GtkWidget*> toplevels_;
  GtkWindow* main_ = nullptr;
  GtkWindow* side_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// A missing, null or empty label falls back to the calling window, main.
TEST_F(WindowServiceTest, LabelPicksTheWindowAndDefaultsToTheCallers) {
  for (const char* body : {"{}", R"({"label": null})", R"({"label": ""})", R"({"label": "main"})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(answered_json(window("title", Json::parse(body)), "Probe"));
  }
  EXPECT_TRUE(answered_json(window("title", {{"label", "side"}}), "Side"));
  gtk_widget_hide(GTK_WIDGET(side_));
  EXPECT_TRUE(answered_json(window("is_visible", {{"label", "side"}}), false));
  EXPECT_TRUE(answered_json(window("is_visible"), true));
  // An unknown label rejects even the commands that do not look at the window.
  for (const char* command : {"title", "is_focused", "cursor_position", "show", "close", "available_monitors"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(rejected_with(window(command, {{"label", "Main"}}), "window not found"));
  }
  EXPECT_TRUE(rejected_with(window("title", {{"label", 7}}),
                            bridge::invalid_args("label", "title", bridge::type_mismatch("a string", Json(7)))));
  EXPECT_TRUE(rejected_with(call(webview_service_, "webview_size", {{"label", "side"}}), "webview not found"));
}

TEST_F(WindowServiceTest, BadArgumentsAreRefusedAndChangeNothing) {
  EXPECT_TRUE(rejected_with(window("set_always_on_top"),
                            "invalid args `value` for command `set_always_on_top`: command set_always_on_top "
                            "missing required key value"));
  EXPECT_TRUE(rejected_with(window("set_always_on_top", {{"value", "yes"}}),
                            bridge::invalid_args("value", "set_always_on_top",
                                                 bridge::type_mismatch("a boolean", Json("yes")))));
  // A bad label is reported before the window is looked up or the value read.
  EXPECT_TRUE(rejected_with(window("set_always_on_top", {{"label", false}}),
                            bridge::invalid_args("label", "set_always_on_top",
                                                 bridge::type_mismatch("a string", Json(false)))));
  // Setting always-on-top changes only main; side still answers false.
  EXPECT_TRUE(answered_json(window("is_always_on_top"), false));
  EXPECT_TRUE(answered_json(window("set_always_on_top", {{"value", true}}), nullptr));
  EXPECT_TRUE(answered_json(window("is_always_on_top"), true));
  EXPECT_TRUE(answered_json(window("is_always_on_top", {{"label", "side"}}), false));

  EXPECT_TRUE(rejected_with(window("monitor_from_point", {{"x", 1}}),
                            "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing "
                            "required key y"));
  EXPECT_TRUE(rejected_with(window("monitor_from_point", {{"x", "1"}, {"y", 1}}),
                            bridge::invalid_args("x", "monitor_from_point", bridge::type_mismatch("a number", Json("1")))));
}

// For these commands on_command returns false and no reply is sent.
TEST_F(WindowServiceTest, CommandsWithNothingToDoHereAreNotHandled) {
  for (const char* command : {"activity_name", "scene_identifier", "create", "destroy"}) {
    SCOPED_TRACE(command);
    auto o = window(command);
    EXPECT_FALSE(o.handled);
    EXPECT_EQ(o.replies, 0);
  }
  auto o = call(webview_service_, "internal_toggle_devtools", Json::object());
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(o.replies, 0);
}

// The label is ignored here, and the order of windows is not fixed, so the labels are sorted
// before comparing.
TEST_F(WindowServiceTest, ListsEveryWindowAndWebView) {
  auto windows = window("get_all_windows", {{"label", "not looked at"}});
  ASSERT_TRUE(windows.reply && std::holds_alternative<runtime::ReplyJson>(*windows.reply));
  auto labels = Json::parse(std::get<runtime::ReplyJson>(*windows.reply).text).get<std::vector<std::string>>();
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "side"}));
  EXPECT_TRUE(answered_json(call(webview_service_, "get_all_webviews", Json::object()),
                            Json::parse(R"([{"window_label": "main", "label": "main"}])")));
}

TEST_F(WindowServiceTest, FlagsComeFromTheWindow) {
  gtk_window_set_resizable(side_, FALSE);
  gtk_window_set_deletable(side_, FALSE);
  gtk_window_set_decorated(side_, FALSE);
  gtk_widget_set_sensitive(GTK_WIDGET(side_), FALSE);
  // The maximizable flag is set through a second wrapper of the same toolkit window, and the
  // service's answer for side must still reflect it.
  runtime::Window side("side", side_);
  runtime::set_maximizable(side, false);
  for (const char* command : {"is_resizable", "is_closable", "is_decorated", "is_enabled", "is_maximizable",
                              "is_minimizable"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(answered_json(window(command), true));
    // main answers true for every flag. side answers false for each flag cleared above, while
    // is_minimizable, which nothing here changes, stays true.
    EXPECT_TRUE(answered_json(window(command, {{"label", "side"}}), std::string(command) == "is_minimizable"));
  }
  // Not resizable: the double press leaves the window as it is.
  EXPECT_TRUE(answered_json(window("internal_toggle_maximize", {{"label", "side"}}), nullptr));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(side_));
  EXPECT_FALSE(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
}

// At a scale factor of 1, physical pixels equal the 300x200 set in add_window, and the web view
// fills the window from 0,0.
TEST_F(WindowServiceTest, GeometryInPhysicalPixels) {
  EXPECT_TRUE(answered_json(window("inner_size"), Json{{"width", 300}, {"height", 200}}));
  EXPECT_TRUE(answered_json(window("scale_factor"), 1.0));
  EXPECT_TRUE(answered_json(call(webview_service_, "webview_size", Json::object()), Json{{"width", 300}, {"height", 200}}));
  EXPECT_TRUE(answered_json(call(webview_service_, "webview_position", {{"label", "main"}}), Json{{"x", 0}, {"y", 0}}));
  // Without a window manager the frame is the window itself.
  auto inner = window("inner_position");
  // Without a window manager the outer position and size equal the inner ones.
  EXPECT_TRUE(answered_json(window("outer_position"), Json::parse(std::get<runtime::ReplyJson>(*inner.reply).text)));
  EXPECT_TRUE(answered_json(window("outer_size"), Json{{"width", 300}, {"height", 200}}));
}

TEST_F(WindowServiceTest, MonitorsAndThePointer) {
  auto all = runtime::available_monitors();
  ASSERT_TRUE(all.ok());
  ASSERT_FALSE(all->empty());
  const auto& first = all->front();
  auto list = window("available_monitors");
  ASSERT_TRUE(list.reply && std::holds_alternative<runtime::ReplyJson>(*list.reply));
  Json monitors = Json::parse(std::get<runtime::ReplyJson>(*list.reply).text);
  ASSERT_EQ(monitors.size(), all->size());
  // The service's list must match runtime::available_monitors in count and order, so entry 0
  // describes the first monitor.
  Json first_json = monitors[0];
  EXPECT_EQ(first_json["size"]["width"], first.size.width);
  EXPECT_GT(first.size.width, 0u);

  EXPECT_TRUE(answered_json(window("current_monitor"), first_json));
  EXPECT_TRUE(answered_json(
      window("monitor_from_point", {{"x", first.position.x + 10.5}, {"y", first.position.y + 10}}), first_json));
  // A point on no monitor gives null, and a fractional x such as +10.5 is accepted.
  EXPECT_TRUE(answered_json(window("monitor_from_point", {{"x", -100000}, {"y", -100000}}), nullptr));
  auto primary = window("primary_monitor");
  ASSERT_TRUE(primary.reply && std::holds_alternative<runtime::ReplyJson>(*primary.reply));
  Json primary_json = Json::parse(std::get<runtime::ReplyJson>(*primary.reply).text);
  // There may be no primary monitor; when there is one, it must be one of the listed monitors.
  EXPECT_TRUE(primary_json.is_null() || std::find(monitors.begin(), monitors.end(), primary_json) != monitors.end());

  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  gdk_device_warp(pointer, gdk_screen_get_default(), 37, 81);
  // Syncing makes sure the pointer has moved before cursor_position reads it back, as floats 37.0
  // and 81.0.
  gdk_display_sync(gdk_display_get_default());
  EXPECT_TRUE(answered_json(window("cursor_position"), Json{{"x", 37.0}, {"y", 81.0}}));
}

TEST_F(WindowServiceTest, SetIconChecksThePixelsAndKeepsTheOldIconOnFailure) {
  auto table = runtime::webview_resources(f_.app, *f_.app.webview("main"));
  // Images in main's resource table: held has the 4 bytes a 1x1 image needs, short_one only 3.
  auto held = table->add(std::make_shared<PageImage>(PageImage{{1, 2, 3, 4}, 1, 1}));
  auto short_one = table->add(std::make_shared<PageImage>(PageImage{{1, 2, 3}, 1, 1}));

  // A 2x1 image needs 2 × 1 × 4 = 8 bytes. The icon's pixels are compared with them byte for byte.
  EXPECT_TRUE(answered_json(window("set_icon", {{"value", {{"rgba", {10, 20, 30, 255, 40, 50, 60, 128}},
                                                           {"width", 2}, {"height", 1}}}}),
                            nullptr));
  GdkPixbuf* icon = gtk_window_get_icon(main_);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(icon), 2);
  ASSERT_EQ(gdk_pixbuf_get_height(icon), 1);
  const guint8 expected[] = {10, 20, 30, 255, 40, 50, 60, 128};
  EXPECT_EQ(0, std::memcmp(gdk_pixbuf_read_pixels(icon), expected, sizeof expected));

  struct Bad {
    Json value;
    std::string failure;
  };
  // The RGBA length must equal width × height × 4, counted wide enough that 65536 × 65536 × 4 =
  // 17179869184 does not wrap. held + 1 names no resource, a missing file gives the system's
  // error, and a boolean matches no image form.
  const Bad bad[] = {
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "failed to process image: 3 bytes of RGBA data for an image of 1x1, which needs 4"},
      {{{"rgba", Json::array()}, {"width", 0}, {"height", 0}}, "failed to process image: the image size 0x0 is empty"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", 65536}, {"height", 65536}},
       "failed to process image: 4 bytes of RGBA data for an image of 65536x65536, which needs 17179869184"},
      {Json(short_one), "failed to process image: 3 bytes of RGBA data for an image of 1x1, which needs 4"},
      {Json(held + 1), runtime::invalid_resource_text(held + 1)},
      {Json(TAVRO_SOURCE_DIR "/tests/fixtures/image/missing.png"),
       "No such file or directory (os error 2)"},
      {Json(true), "invalid args `value` for command `set_icon`: data did not match any variant of untagged enum "
                   "ImageValue"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.value.dump());
    EXPECT_TRUE(rejected_with(window("set_icon", {{"value", b.value}}), b.failure));
    // After each refusal the window still holds the same icon object.
    EXPECT_EQ(gtk_window_get_icon(main_), icon);
  }

  // A resource id uses the stored image (1 pixel wide), and a file path loads the PNG (3x2).
  EXPECT_TRUE(answered_json(window("set_icon", {{"value", held}}), nullptr));
  EXPECT_EQ(gdk_pixbuf_get_width(gtk_window_get_icon(main_)), 1);
  EXPECT_TRUE(answered_json(window("set_icon", {{"value", TAVRO_SOURCE_DIR "/tests/fixtures/image/rgba.png"}}), nullptr));
  EXPECT_EQ(gdk_pixbuf_get_width(gtk_window_get_icon(main_)), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(gtk_window_get_icon(main_)), 2);
}

TEST_F(WindowServiceTest, CloseGoesThroughTheDeleteHandler) {
  // A handler that keeps the window, as the close guard does for a page listener.
  int asked = 0;
  // A delete handler that returns TRUE keeps the window and counts each call.
  auto keep = [](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    ++*static_cast<int*>(data);
    return TRUE;
  };
  // The unary + turns the lambda, which captures nothing, into a plain function pointer that
  // G_CALLBACK accepts.
  gulong id = g_signal_connect(side_, "delete-event", G_CALLBACK(+keep), &asked);
  EXPECT_TRUE(answered_json(window("close", {{"label", "side"}}), nullptr));
  (void)test::run_main_context_until([&] { return asked > 0; });
  // close goes through delete-event: the handler ran once and the window is still shown.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(side_)));

  // With the handler gone, the same close destroys the window.
  g_signal_handler_disconnect(side_, id);
  bool destroyed = false;
  g_signal_connect(side_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) { *static_cast<bool*>(d) = true; }),
                   &destroyed);
  EXPECT_TRUE(answered_json(window("close", {{"label", "side"}}), nullptr));
  (void)test::run_main_context_until([&] { return destroyed; });
  EXPECT_TRUE(destroyed);
  // Gone: no cast that would look at it.
  toplevels_.erase(std::find(toplevels_.begin(), toplevels_.end(), reinterpret_cast<GtkWidget*>(side_)));
}

}  // namespace
}  // namespace tavro::services
