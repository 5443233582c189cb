// An exit that must wait takes the windows off the screen first: by the time the call
// returns, the X server itself, asked over a connection of its own, shows none of them,
// though nothing has run the loop. Needs an X display.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../../support/toolkit_display.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"

// Last: the X11 headers define macros that clash with ordinary names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavro::runtime {
namespace {

// What another client of the X server sees, without an error handler: a window that is
// gone is simply not among the root's children.
class Onlooker {
 public:
  explicit Onlooker(const char* display) : x_(XOpenDisplay(display)) {}
  ~Onlooker() {
    if (x_) XCloseDisplay(x_);
  }
  bool open() const { return x_ != nullptr; }
  bool exists(::Window id) const {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return false;
    const bool found = std::find(children, children + count, id) != children + count;
    if (children) XFree(children);
    return found;
  }
  bool viewable(::Window id) const {
    XWindowAttributes attributes{};
    return exists(id) && XGetWindowAttributes(x_, id, &attributes) && attributes.map_state == IsViewable;
  }

 private:
  Display* x_;
};

::Window shown_window(GtkWidget* window) {
  gtk_widget_show_all(window);
  return gdk_x11_window_get_xid(gtk_widget_get_window(window));
}

TEST(HideWindowsNow, TheServerShowsNoWindowOnceItReturns) {
  TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) TAVRO_CANNOT_RUN("the display is not an X display");
  init_main_thread();
  App app(nullptr);
  Onlooker onlooker(gdk_display_get_name(display));
  ASSERT_TRUE(onlooker.open());

  // The application's window, another toplevel of the process (a pop-up's, say), and one
  // the close button has just destroyed, whose end is still in the toolkit's buffer.
  GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  app.add_window(std::make_shared<Window>("main", GTK_WINDOW(main)), nullptr);
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* closed = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::vector<::Window> ids{shown_window(main), shown_window(other), shown_window(closed)};
  gdk_display_sync(display);
  for (::Window id : ids) ASSERT_TRUE(onlooker.viewable(id)) << id;
  gtk_widget_destroy(closed);

  app.hide_windows_now();
  EXPECT_FALSE(onlooker.viewable(ids[0]));
  EXPECT_TRUE(onlooker.exists(ids[0]));  // hidden, not destroyed: the exit does that later
  EXPECT_FALSE(onlooker.viewable(ids[1]));
  EXPECT_FALSE(onlooker.exists(ids[2]));

  gtk_widget_destroy(main);
  gtk_widget_destroy(other);
}

}  // namespace
}  // namespace tavro::runtime
