#pragma once
// What the X server itself says about a window: times a window manager compares, and
// geometry in the server's own pixels (the toolkit rounds when it scales them).
// Kept apart: the X11 headers define macros that clash with ordinary names.
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

namespace tavro::runtime {

// The X server's time now (a round trip to the server), or GDK_CURRENT_TIME off X11.
// Realizes the window if needed.
uint32_t x11_server_time(GtkWidget* window);

// The time of the last input event this program received, or GDK_CURRENT_TIME off X11.
uint32_t x11_last_input_time(GdkDisplay* display);

struct X11Geometry {
  int x = 0, y = 0;                 // content's top-left corner on the root window
  int width = 0, height = 0;        // content
  int left = 0, right = 0, top = 0, bottom = 0;  // the window manager's frame, if any
};

// Nothing off X11 or when the server refuses (the window is gone).
std::optional<X11Geometry> x11_geometry(GdkWindow* window);

}  // namespace tavro::runtime
