// The window and web view against the real toolkit and engine; needs a display.
#include "shell/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "context/window_icon.h"
#include "runtime/main_thread.h"
#include "shell/web_data.h"
#include "shell/window_event_source.h"
#include "../../support/toolkit_display.h"

namespace tavro::shell {
namespace {

namespace fs = std::filesystem;
using runtime::WindowEvent;

// Gives each test its own data home under the temp directory, named by process id and test name,
// so reruns and concurrent runs never share web data. The App is built lazily through app(), which
// lets tests register hooks before any window exists.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip comes first, so no directory or environment change is made when there is no
    // display.
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
    runtime::init_main_thread();
    root_ = fs::temp_directory_path() / ("tavro-window-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing a leftover directory first keeps data from an earlier aborted run from affecting
    // the result.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // XDG_DATA_HOME is overwritten to point at the test root, so the window's app.tavro.desktop
    // data directory is created inside it.
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    // Toolkit windows that still exist are destroyed before the App is released. Windows whose
    // gtk() is already null are skipped.
    if (app_)
      for (const auto& w : app_->windows())
        if (w->gtk()) gtk_widget_destroy(GTK_WIDGET(w->gtk()));
    app_.reset();
    unsetenv("XDG_DATA_HOME");
    // The web process may still be writing its data there for a moment after the window went.
    std::error_code error;
    // Removal is retried up to 100 times, with a 20 ms pause after each failure, about two seconds
    // in all. The error_code overloads keep a failure from throwing out of TearDown. When SetUp
    // skipped before setting root_, root_ is empty and the loop does nothing.
    for (int attempt = 0; attempt < 100 && !root_.empty() && fs::exists(root_, error); ++attempt)
      if (fs::remove_all(root_, error); error) g_usleep(20000);
  }
  runtime::App& app() {
    // The App is created with a null argument on first use. Tests call on_webview and similar
    // hooks before create_window, so those hooks are in place for the first window.
    if (!app_) app_ = std::make_unique<runtime::App>(nullptr);
    return *app_;
  }
  fs::path root_;
  std::unique_ptr<runtime::App> app_;
  // Passed to every create_window call within a test. Sharing it is what makes two windows end up
  // with one WebKit context and a single web-context hook call.
  WebContexts contexts_;
};

// The title, the 1280x800 default size and the visibility all come from main_window_settings. The
// window icon must match the default icon's RGBA pixels.
TEST_F(MainWindowTest, WindowTakesTitleSizeAndIconFromItsSettings) {
  auto icon = context::default_window_icon();
  ASSERT_TRUE(create_window(app(), contexts_, context::main_window_settings(), &icon).ok());
  auto window = app().window("main");
  ASSERT_NE(window, nullptr);
  GtkWindow* gw = window->gtk();
  EXPECT_STREQ(gtk_window_get_title(gw), "Tavro");
  int w = 0, h = 0;
  gtk_window_get_default_size(gw, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gw)));

  GdkPixbuf* pixbuf = gtk_window_get_icon(gw);
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guint8* px = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Each icon row is 32 pixels of 4 bytes, so 128 bytes. A pixbuf row may be padded up to its
  // rowstride, so each row is compared from its own offset.
  for (int y = 0; y < 32; ++y)
    ASSERT_EQ(0, std::memcmp(px + y * stride, icon.rgba.data() + y * 128, 128)) << "row " << y;
}

// The hook records the view's URI at the moment it runs. An empty string (a null URI) shows that
// it ran before any load began, while "unset" would mean it never ran.
TEST_F(MainWindowTest, WebViewGetsTheEngineSettingsAndTheFirstAddress) {
  auto settings = context::main_window_settings();
  std::string uri_at_hook = "unset";
  app().on_webview([&](runtime::WebView& v) {
    const char* uri = webkit_web_view_get_uri(v.webkit());
    uri_at_hook = uri ? uri : "";
  });
  ASSERT_TRUE(create_window(app(), contexts_, settings, nullptr).ok());
  auto view = app().webview("main");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->window_label(), "main");
  EXPECT_EQ(uri_at_hook, "") << "hooks must run before the first load";
  // The default settings' first page resolves to index.html under the asset origin.
  EXPECT_EQ(view->current_uri(), "appasset://localhost/index.html");

  WebKitSettings* ws = webkit_web_view_get_settings(view->webkit());
  EXPECT_STREQ(webkit_settings_get_user_agent(ws),
               "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15 "
               "TavroDesktop/1.0.3");
  EXPECT_TRUE(webkit_settings_get_enable_webgl(ws));
  EXPECT_TRUE(webkit_settings_get_enable_webaudio(ws));
  EXPECT_FALSE(webkit_settings_get_enable_back_forward_navigation_gestures(ws));
  EXPECT_FALSE(webkit_settings_get_javascript_can_access_clipboard(ws));
  EXPECT_TRUE(webkit_settings_get_enable_page_cache(ws));
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(ws));
  EXPECT_TRUE(webkit_settings_get_enable_javascript(ws));
  EXPECT_FALSE(webkit_settings_get_javascript_can_open_windows_automatically(ws));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_FALSE(webkit_web_context_get_use_system_appearance_for_scrollbars(webkit_web_view_get_context(view->webkit())));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Two windows with different labels share one web context, so the context hook fires exactly once.
// The data and cache base directories both resolve to app.tavro.desktop under XDG_DATA_HOME.
// Automation stays off while its variable is unset.
TEST_F(MainWindowTest, DataLivesInTheApplicationsLocalDataDirectoryAndTheContextIsShared) {
  int context_hooks = 0;
  app().on_web_context([&](WebKitWebContext*) { ++context_hooks; });
  auto first = context::main_window_settings();
  auto second = first;
  second.label = "second";
  ASSERT_TRUE(create_window(app(), contexts_, first, nullptr).ok());
  ASSERT_TRUE(create_window(app(), contexts_, second, nullptr).ok());
  EXPECT_EQ(context_hooks, 1);

  const fs::path dir = root_ / "app.tavro.desktop";
  EXPECT_TRUE(fs::is_directory(dir));
  WebKitWebContext* ctx = webkit_web_view_get_context(app().webview("main")->webkit());
  EXPECT_EQ(ctx, webkit_web_view_get_context(app().webview("second")->webkit()));
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(ctx);
  EXPECT_EQ(fs::path(webkit_website_data_manager_get_base_data_directory(data)), dir);
  EXPECT_EQ(fs::path(webkit_website_data_manager_get_base_cache_directory(data)), dir);
  EXPECT_FALSE(webkit_web_context_is_automation_allowed(ctx));
}

TEST_F(MainWindowTest, DataDirectoryIsCreatedWithFullPermissionsLessTheUmask) {
  // The umask is set to 0022 for the call and restored before any assertion can return early. Full
  // permissions 0777 less 0022 gives the expected 0755, and both missing levels a and b are
  // created.
  mode_t old = umask(0022);
  auto settings = context::main_window_settings();
  settings.data_directory = (root_ / "a" / "b").string();
  Status s = create_window(app(), contexts_, settings, nullptr);
  umask(old);
  ASSERT_TRUE(s.ok()) << s.error();
  struct stat st{};
  ASSERT_EQ(stat(settings.data_directory->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(MainWindowTest, UnwritableDataHomeFailsTheWindow) {
  const fs::path blocker = root_ / "file";
  { std::ofstream(blocker) << "x"; }
  // Creating app.tavro.desktop beneath a regular file must fail. The error text must name that
  // path, and no window labelled main may stay registered.
  setenv("XDG_DATA_HOME", blocker.c_str(), 1);  // a plain file where a directory must go
  Status s = create_window(app(), contexts_, context::main_window_settings(), nullptr);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find((blocker / "app.tavro.desktop").string()), std::string::npos) << s.error();
  EXPECT_EQ(app().window("main"), nullptr);
}

// automation_allowed takes the raw variable value. Only the exact text "true" passes, so null
// (unset), other capitalisations, digits, "yes" and padded text are all refused.
TEST(WebviewAutomation, OnlyTheExactWordTrueAllowsIt) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {nullptr, false}, {"", false}, {"TRUE", false}, {"True", false},
      {"1", false},   {"yes", false},   {"true ", false}, {" true", false},
  };
  for (auto [value, allowed] : cases) EXPECT_EQ(automation_allowed(value), allowed) << (value ? value : "(unset)");
}

TEST_F(MainWindowTest, AutomationVariableReachesTheContext) {
  // The variable is unset straight after create_window and before the assertion, so a failing
  // check cannot leave it set for later tests.
  setenv(kWebviewAutomationVariable, "true", 1);
  Status s = create_window(app(), contexts_, context::main_window_settings(), nullptr);
  unsetenv(kWebviewAutomationVariable);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(webkit_web_context_is_automation_allowed(webkit_web_view_get_context(app().webview("main")->webkit())));
}

// A close guard that returns true keeps the window. With keep_open true, the first request is
// reported but the window survives. After keep_open is cleared, the second request reports
// CloseRequested again, then Destroyed, and both window and web view leave the App.
TEST_F(MainWindowTest, CloseGuardKeepsTheWindowOpenAndReportsTheRequest) {
  std::vector<WindowEvent::Kind> events;
  app().on_window_event([&](runtime::Window&, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::CloseRequested || e.kind == WindowEvent::Kind::Destroyed) events.push_back(e.kind);
  });
  bool keep_open = true;
  app().set_close_guard([&](runtime::Window& w) { return keep_open && w.label() == "main"; });
  ASSERT_TRUE(create_window(app(), contexts_, context::main_window_settings(), nullptr).ok());
  auto window = app().window("main");

  auto close_button = [&] {
    // This builds the delete event that a window manager's close button would deliver. The
    // GdkWindow is referenced because gdk_event_free releases the window held by the event.
    GdkEvent* ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window->gtk()))));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  };
  close_button();
  EXPECT_FALSE(window->destroyed());
  EXPECT_NE(app().window("main"), nullptr);
  EXPECT_EQ(events, (std::vector{WindowEvent::Kind::CloseRequested}));

  keep_open = false;
  close_button();
  EXPECT_TRUE(window->destroyed());
  EXPECT_EQ(app().window("main"), nullptr);
  EXPECT_EQ(app().webview("main"), nullptr);
  EXPECT_EQ(events, (std::vector{WindowEvent::Kind::CloseRequested, WindowEvent::Kind::CloseRequested,
                                 WindowEvent::Kind::Destroyed}));
}

// The page's "close" signal empties the window and removes the view from the App, while the window
// itself stays. The view object survives with a null webkit(), so navigate on it fails.
TEST_F(MainWindowTest, PageClosingItselfLeavesTheWindowEmpty) {
  ASSERT_TRUE(create_window(app(), contexts_, context::main_window_settings(), nullptr).ok());
  auto view = app().webview("main");
  g_signal_emit_by_name(view->webkit(), "close");
  EXPECT_EQ(view->webkit(), nullptr);
  EXPECT_EQ(app().webview("main"), nullptr);
  auto window = app().window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window->gtk())), nullptr);
  EXPECT_FALSE(view->navigate("https://example.com/").ok());
}

// Toolkit texts that may not be there yet (a page still loading has no title or address).
std::string text_or_empty(const char* text) { return text ? text : ""; }

// Spins the default context until `done` or about twenty seconds have passed (a loaded
// machine may take seconds to start the first web process).
template <class F>
bool spin_until(F done) {
  // Each pass drains every pending event without blocking, then sleeps 10 ms if the condition
  // still fails. 2000 passes of 10 ms bound the sleeping at about twenty seconds.
  for (int i = 0; i < 2000 && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) g_usleep(10000);
  }
  return done();
}

// A handler whose data lives on the test's stack: the view outlives the test body (the
// fixture destroys it), so the handler must go first. Declared after its data.
class ScopedHandler {
 public:
  // The weak pointer sets instance_ to null if the object is finalised first. That is how the
  // destructor tells a view the page closed from a live one.
  ScopedHandler(gpointer instance, const char* signal, GCallback callback, gpointer data)
      : instance_(G_OBJECT(instance)), id_(g_signal_connect(instance, signal, callback, data)) {
    g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }
  ~ScopedHandler() {
    if (!instance_) return;  // the page closed its view
    // Disconnects before the test's stack data goes away, so no later emission reaches a dangling
    // data pointer.
    g_signal_handler_disconnect(instance_, id_);
    g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  // Nulled by GObject on finalisation through the weak pointer added in the constructor.
  GObject* instance_;
  gulong id_;
};

// Sizes arrive in physical pixels, so each expectation is multiplied by the scale factor; at scale
// 2 the first report is 2560x1600. A request for 300x200 ends at 900x600 because of the minimum
// size. The last loop checks that no two consecutive reports repeat.
TEST_F(MainWindowTest, ResizesReachTheHooksInPhysicalPixelsOncePerChange) {
  std::vector<std::pair<int, int>> sizes;
  app().on_window_event([&](runtime::Window& w, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Resized && w.label() == "main") sizes.emplace_back(e.width, e.height);
  });
  ASSERT_TRUE(create_window(app(), contexts_, context::main_window_settings(), nullptr).ok());
  GtkWindow* gw = app().window("main")->gtk();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
  ASSERT_TRUE(spin_until([&] { return !sizes.empty(); }));
  EXPECT_EQ(sizes.front(), std::make_pair(1280 * scale, 800 * scale));

  gtk_window_resize(gw, 1000, 700);
  ASSERT_TRUE(spin_until([&] { return sizes.back() == std::make_pair(1000 * scale, 700 * scale); }));
  // The minimum size holds against a request below it.
  gtk_window_resize(gw, 300, 200);
  // Waiting for any change away from 1000x700, rather than for 900x600 itself, lets the next check
  // report the size that actually arrived.
  ASSERT_TRUE(spin_until([&] { return sizes.back() != std::make_pair(1000 * scale, 700 * scale); }));
  EXPECT_EQ(sizes.back(), std::make_pair(900 * scale, 600 * scale));
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_NE(sizes[i], sizes[i - 1]) << "repeated size at " << i;
}

// The service allows everything except blocked.test. Both a top-level load and an iframe inside
// loaded HTML must be put to it, and the refused top-level load must never reach
// WEBKIT_LOAD_STARTED.
TEST_F(MainWindowTest, EveryNavigationOfTheViewAndItsFramesGoesThroughTheChain) {
  std::vector<std::string> asked;
  app().add_service({.name = "router", .on_navigation = [&](runtime::WebView& v, const support::Url& url) {
                       EXPECT_EQ(v.label(), "main");
                       asked.push_back(url.href());
                       return url.hostname() != "blocked.test";
                     }});
  ASSERT_TRUE(create_window(app(), contexts_, context::main_window_settings(), nullptr).ok());
  auto has = [&](const std::string& u) { return std::find(asked.begin(), asked.end(), u) != asked.end(); };
  // Waiting for the window's own first page shows the chain is consulted before the test's loads
  // begin.
  ASSERT_TRUE(spin_until([&] { return has("appasset://localhost/index.html"); }));

  WebKitWebView* view = app().webview("main")->webkit();
  std::vector<std::string> started;
  // Unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK needs;
  // the vector reaches it through the data pointer.
  ScopedHandler on_load(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                          if (e == WEBKIT_LOAD_STARTED)
                            static_cast<std::vector<std::string>*>(data)->push_back(
                                text_or_empty(webkit_web_view_get_uri(v)));
                        }),
                        &started);
  webkit_web_view_load_uri(view, "https://blocked.test/page");
  // The iframe in this HTML is a sub-frame navigation, so reaching it in the spin below proves
  // that inner frames pass through the chain.
  webkit_web_view_load_html(view, "<iframe src='https://blocked.test/frame'></iframe>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return has("https://blocked.test/frame"); })) << "inner frames are asked too";
  EXPECT_TRUE(has("https://blocked.test/page"));
  for (const auto& uri : started) EXPECT_NE(uri, "https://blocked.test/page") << "a cancelled navigation never starts";
}

// Buttons 8 and 9 are sent to the view, and the page appends each DOM button and buttons value to
// its title. The expected text shows they arrive as DOM buttons 3 and 4, with masks 8 and 16 while
// pressed. The window title stays "Tavro" throughout.
TEST_F(MainWindowTest, HistoryButtonsBecomePageEventsAndThePageTitleStaysInThePage) {
  ASSERT_TRUE(create_window(app(), contexts_, context::main_window_settings(), nullptr).ok());
  WebKitWebView* view = app().webview("main")->webkit();
  // Only this test's page counts: the window's own first page may finish loading meanwhile.
  bool loaded = false;
  ScopedHandler on_load(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                          if (e == WEBKIT_LOAD_FINISHED &&
                              text_or_empty(webkit_web_view_get_uri(v)) == "https://page.test/")
                            *static_cast<bool*>(data) = true;
                        }),
                        &loaded);
  webkit_web_view_load_html(view,
                            "<body style='margin:0;height:100vh'><script>"
                            "document.title = 'start';"
                            "addEventListener('mousedown', e => document.title += ' d' + e.button + ':' + e.buttons);"
                            "addEventListener('mouseup', e => { document.title += ' u' + e.button + ':' + e.buttons;"
                            " e.preventDefault(); });"
                            "</script></body>",
                            "https://page.test/");
  ASSERT_TRUE(spin_until([&] { return loaded; }));
  // Events must target the view's own GdkWindow, which exists only once the widget is realised.
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_window(GTK_WIDGET(view)) != nullptr; }));

  auto press = [&](GdkEventType type, guint button) {
    GdkEvent* ev = gdk_event_new(type);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    ev->button.button = button;
    ev->button.x = 20;
    ev->button.y = 20;
    ev->button.time = GDK_CURRENT_TIME;
    // Gives the synthetic event the default seat's pointer as its device, as a real click would
    // have.
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  };
  press(GDK_BUTTON_PRESS, 8);
  press(GDK_BUTTON_RELEASE, 8);
  press(GDK_BUTTON_PRESS, 9);
  press(GDK_BUTTON_RELEASE, 9);
  const std::string expected = "start d3:8 u3:0 d4:16 u4:0";
  ASSERT_TRUE(spin_until([&] { return text_or_empty(webkit_web_view_get_title(view)) == expected; }))
      << text_or_empty(webkit_web_view_get_title(view));
  EXPECT_STREQ(gtk_window_get_title(app().window("main")->gtk()), "Tavro");
}

// broadcast_theme must set the toolkit's prefer-dark setting and send each window one ThemeChanged
// with the same flag. prefer_dark starts at the opposite value, so a read that wrote nothing fails
// the check. The events are sorted so the comparison ignores window order.
TEST_F(MainWindowTest, DesktopThemeChangeReachesEveryWindow) {
  std::vector<std::pair<std::string, bool>> themes;
  app().on_window_event([&](runtime::Window& w, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::ThemeChanged) themes.emplace_back(w.label(), e.dark);
  });
  auto second = context::main_window_settings();
  second.label = "second";
  ASSERT_TRUE(create_window(app(), contexts_, context::main_window_settings(), nullptr).ok());
  ASSERT_TRUE(create_window(app(), contexts_, second, nullptr).ok());
  for (bool dark : {true, false}) {
    themes.clear();
    broadcast_theme(app(), dark);
    gboolean prefer_dark = !dark;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    EXPECT_EQ(bool(prefer_dark), dark);
    std::sort(themes.begin(), themes.end());
    EXPECT_EQ(themes, (std::vector<std::pair<std::string, bool>>{{"main", dark}, {"second", dark}}));
  }
}

TEST(FirstAddress, BuiltInPagesLiveUnderTheAssetOrigin) {
  auto settings = context::main_window_settings();
  EXPECT_EQ(first_address(settings), "appasset://localhost/index.html");
  settings.url = context::AppPagePath{"/page.html"};
  EXPECT_EQ(first_address(settings), "appasset://localhost/page.html");
  settings.url = context::AppPagePath{""};
  EXPECT_EQ(first_address(settings), "appasset://localhost/");
  settings.url = context::ExternalAddress{*support::Url::parse("HTTPS://Example.com/x")};
  EXPECT_EQ(first_address(settings), "https://example.com/x");
}

}  // namespace
}  // namespace tavro::shell
