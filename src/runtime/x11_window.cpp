/*
 * Asks the X server directly for timestamps and window geometry. Each function falls back to
 * GDK_CURRENT_TIME or nullopt when GDK is built without X11 or the window or display belongs to
 * another backend. x11_geometry reads the window's size, moves its origin into root coordinates,
 * then reads the frame extents. It does all of this inside one GDK error trap, so a vanished
 * window yields nullopt instead of an X error.
 */
#include "runtime/x11_window.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace tavro::runtime {

uint32_t x11_server_time(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  // Realizing first makes sure there is a GdkWindow to ask the server through.
  gtk_widget_realize(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

uint32_t x11_last_input_time(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (display && GDK_IS_X11_DISPLAY(display)) return gdk_x11_display_get_user_time(display);
#endif
  (void)display;
  return GDK_CURRENT_TIME;
}

#ifdef GDK_WINDOWING_X11
namespace {

// _NET_FRAME_EXTENTS: left, right, top, bottom; absent without a window manager.
void read_frame_extents(::Display* dpy, ::Window xid, GdkDisplay* display, X11Geometry& g) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  // Any other type, format or count leaves the extents at their zero defaults; Xlib returns
  // format-32 data as an array of long, hence the cast below.
  if (XGetWindowProperty(dpy, xid, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* v = reinterpret_cast<const long*>(data);
    g.left = int(v[0]), g.right = int(v[1]), g.top = int(v[2]), g.bottom = int(v[3]);
  }
  if (data) XFree(data);
}

}  // namespace
#endif

std::optional<X11Geometry> x11_geometry(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (!window || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(window);
  ::Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window xid = GDK_WINDOW_XID(window);
  X11Geometry g;
  gdk_x11_display_error_trap_push(display);
  ::Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  bool ok = XGetGeometry(dpy, xid, &root, &x, &y, &width, &height, &border, &depth) &&
            XTranslateCoordinates(dpy, xid, root, 0, 0, &g.x, &g.y, &child);
  if (ok) read_frame_extents(dpy, xid, display, g);
  // The pop reports any X error raised by the calls since the push, so a failure in any of those
  // steps discards the whole result.
  if (gdk_x11_display_error_trap_pop(display) != 0 || !ok) return std::nullopt;
  g.width = int(width);
  g.height = int(height);
  return g;
#else
  (void)window;
  return std::nullopt;
#endif
}

}  // namespace tavro::runtime
