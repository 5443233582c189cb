// The window flags of the settings, as the toolkit and as a real window manager (openbox,
// on an X server of the test's own) see them once the window is up.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/main_thread.h"
#include "runtime/window_ops.h"
#include "shell/main_window.h"
#include "shell/web_data.h"
#include "../../support/private_display.h"
#include "../../support/toolkit_display.h"
#include "../../support/webview_harness.h"
// Last: the X11 headers define macros that clash with ordinary names.
#include <gdk/gdkx.h>
#undef Status

namespace tavro::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Flags {
  bool resizable = true, closable = true, decorated = true, focusable = true, maximizable = true,
       minimizable = true, above = false, maximized = false, fullscreen = false, skip_taskbar = false;
  bool operator==(const Flags&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Flags& f) {
  return out << "resizable " << f.resizable << ", closable " << f.closable << ", decorated " << f.decorated
             << ", focusable " << f.focusable << ", maximizable " << f.maximizable << ", minimizable "
             << f.minimizable << ", above " << f.above << ", maximized " << f.maximized << ", fullscreen "
             << f.fullscreen << ", skip taskbar " << f.skip_taskbar;
}

Flags toolkit_view(runtime::Window& window) {
  GtkWindow* gtk = window.gtk();
  GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(gtk)));
  return {.resizable = bool(gtk_window_get_resizable(gtk)),
          .closable = bool(gtk_window_get_deletable(gtk)),
          .decorated = bool(gtk_window_get_decorated(gtk)),
          .focusable = bool(gtk_window_get_accept_focus(gtk)),
          .maximizable = runtime::is_maximizable(window),
          .minimizable = runtime::is_minimizable(window),
          .above = (state & GDK_WINDOW_STATE_ABOVE) != 0,
          .maximized = bool(gtk_window_is_maximized(gtk)),
          .fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
          .skip_taskbar = bool(gtk_window_get_skip_taskbar_hint(gtk))};
}

// The window manager's own properties, read on a connection of the test's.
class WindowManagerView {
 public:
  explicit WindowManagerView(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~WindowManagerView() { xcb_disconnect(c_); }

  // Once it has taken the window on: it lists the actions it allows on it.
  bool manages(xcb_window_t window) { return !values(window, "_NET_WM_ALLOWED_ACTIONS").empty(); }

  // The raw properties, for a failure message.
  std::string describe(xcb_window_t window) {
    std::string out = "allowed actions:";
    for (const auto& name : names(values(window, "_NET_WM_ALLOWED_ACTIONS"))) out += " " + name;
    out += "\nstate:";
    for (const auto& name : names(values(window, "_NET_WM_STATE"))) out += " " + name;
    out += "\nmotif hints:";
    for (uint32_t v : values(window, "_MOTIF_WM_HINTS")) out += " " + std::to_string(v);
    return out;
  }

  Flags flags(xcb_window_t window) {
    auto actions = names(values(window, "_NET_WM_ALLOWED_ACTIONS"));
    auto state = names(values(window, "_NET_WM_STATE"));
    auto frame = values(window, "_NET_FRAME_EXTENTS");
    auto active = values(root(), "_NET_ACTIVE_WINDOW");
    return {.resizable = actions.contains("_NET_WM_ACTION_RESIZE"),
            .closable = motif_allows(window, kMotifClose),
            .decorated = frame.size() == 4 && (frame[0] || frame[1] || frame[2] || frame[3]),
            .focusable = active.size() == 1 && active[0] == window,
            .maximizable = motif_allows(window, kMotifMaximize),
            .minimizable = motif_allows(window, kMotifMinimize),
            .above = state.contains("_NET_WM_STATE_ABOVE"),
            .maximized = state.contains("_NET_WM_STATE_MAXIMIZED_HORZ") &&
                         state.contains("_NET_WM_STATE_MAXIMIZED_VERT"),
            .fullscreen = state.contains("_NET_WM_STATE_FULLSCREEN"),
            .skip_taskbar = state.contains("_NET_WM_STATE_SKIP_TASKBAR")};
  }

 private:
  // Openbox keeps its close, maximize and minimize actions whatever a window asks, so for
  // those the request it gets is read: the Motif hints (functions: with the "all" bit set,
  // the other bits are the ones taken away).
  static constexpr uint32_t kMotifFunctions = 1, kMotifAll = 1, kMotifMinimize = 8, kMotifMaximize = 16,
                            kMotifClose = 32;
  bool motif_allows(xcb_window_t window, uint32_t function) {
    auto hints = values(window, "_MOTIF_WM_HINTS");
    if (hints.size() < 2 || !(hints[0] & kMotifFunctions)) return true;
    return (hints[1] & kMotifAll) ? !(hints[1] & function) : (hints[1] & function) != 0;
  }

  xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

  std::vector<uint32_t> values(xcb_window_t window, const char* property) {
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(property)), property), nullptr);
    if (!atom) return {};
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom->atom, XCB_ATOM_ANY, 0, 256), nullptr);
    free(atom);
    std::vector<uint32_t> out;
    if (reply && reply->format == 32) {
      auto* data = static_cast<uint32_t*>(xcb_get_property_value(reply));
      out.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return out;
  }

  std::set<std::string> names(const std::vector<uint32_t>& atoms) {
    std::set<std::string> out;
    for (uint32_t atom : atoms) {
      xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
      if (!reply) continue;
      out.emplace(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
      free(reply);
    }
    return out;
  }

  xcb_connection_t* c_;
};

xcb_window_t xid_of(GtkWindow* window) {
  return xcb_window_t(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
}

class WindowSettingsApplied : public ::testing::Test {
 protected:
  void SetUp() override {
    static test::PrivateDisplay desktop(true);
    display_ = desktop.name();
    setenv("DISPLAY", display_.c_str(), 1);
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
    // Opened before, on another display, when the whole suite shares one process.
    if (gdk_display_get_name(gdk_display_get_default()) != display_) {
      GdkDisplay* own = gdk_display_open(display_.c_str());
      ASSERT_NE(own, nullptr);
      gdk_display_manager_set_default_display(gdk_display_manager_get(), own);
    }
    runtime::init_main_thread();
    root_ = fs::temp_directory_path() / ("tavro-flags-test-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Waits until the window manager has taken on the window and, after it, a window that
  // never takes the focus: by then it has made every decision about the first one.
  void wait_until_settled(WindowManagerView& wm, GtkWindow* window) {
    ASSERT_TRUE(test::pump_until([&] { return wm.manages(xid_of(window)); }, 20s)) << "never managed";
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_accept_focus(GTK_WINDOW(probe), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(probe), FALSE);
    gtk_widget_show(probe);
    bool managed = test::pump_until([&] { return wm.manages(xid_of(GTK_WINDOW(probe))); }, 20s);
    gtk_widget_destroy(probe);
    ASSERT_TRUE(managed) << "the probe window was never managed";
  }

  std::string display_;
  fs::path root_;
};

// Each case changes the settings of `main` in one flag from its default; the flag must reach
// both views, and nothing else may change.
TEST_F(WindowSettingsApplied, EachFlagReachesTheToolkitAndTheWindowManager) {
  const struct {
    const char* name;
    std::function<void(context::WindowSettings&)> change;
    bool Flags::*flag;  // nullptr: the defaults
  } cases[] = {
      {"defaults", [](auto&) {}, nullptr},
      {"resizable", [](auto& s) { s.resizable = false; }, &Flags::resizable},
      {"closable", [](auto& s) { s.closable = false; }, &Flags::closable},
      {"decorations", [](auto& s) { s.decorations = false; }, &Flags::decorated},
      {"focusable", [](auto& s) { s.focusable = false; }, &Flags::focusable},
      {"maximizable", [](auto& s) { s.maximizable = false; }, &Flags::maximizable},
      {"minimizable", [](auto& s) { s.minimizable = false; }, &Flags::minimizable},
      {"always on top", [](auto& s) { s.always_on_top = true; }, &Flags::above},
      {"maximized", [](auto& s) { s.maximized = true; }, &Flags::maximized},
      {"fullscreen", [](auto& s) { s.fullscreen = true; }, &Flags::fullscreen},
      {"skip taskbar", [](auto& s) { s.skip_taskbar = true; }, &Flags::skip_taskbar},
  };
  WindowManagerView wm(display_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = context::main_window_settings();
    c.change(settings);
    runtime::App app(nullptr);
    WebContexts contexts;
    auto created = create_window(app, contexts, settings, nullptr);
    ASSERT_TRUE(created.ok()) << created.error();
    auto window = app.window("main");
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(wait_until_settled(wm, window->gtk()));

    Flags expected;
    if (c.flag) expected.*c.flag = !(expected.*c.flag);
    // What the window manager does with one flag may change others (a full-screen window has
    // no frame and cannot be resized): only the flag under test is compared there.
    const auto settled = [&] {
      if (toolkit_view(*window) != expected) return false;
      Flags seen = wm.flags(xid_of(window->gtk()));
      return c.flag ? seen.*c.flag == expected.*c.flag : seen == expected;
    };
    EXPECT_TRUE(test::pump_until(settled, 10s)) << "toolkit: " << toolkit_view(*window)
                                                << "\nwindow manager: " << wm.flags(xid_of(window->gtk()))
                                                << "\n" << wm.describe(xid_of(window->gtk()));
    gtk_widget_destroy(GTK_WIDGET(window->gtk()));
  }
}

}  // namespace
}  // namespace tavro::shell
