#include "runtime/window_focus.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavro::runtime {

bool has_input_focus(const Window& window) {
  GtkWindow* gtk = window.gtk();
  if (!gtk) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return window.is_focused();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  const ::Window toplevel = GDK_WINDOW_XID(gdk);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // Focus following the pointer (no window manager): the toolkit tracks that, grabs or not.
  if (focus == PointerRoot) return window.is_focused();
  // The focus may sit on a child of the toplevel; walk up to the root.
  for (int depth = 0; focus != None && depth < 8; ++depth) {
    if (focus == toplevel) return true;
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

}  // namespace tavro::runtime
