/*
 * Carries out window actions and answers window queries through GTK and GDK, each doing nothing or
 * returning a neutral value once the window's widget is gone. Flags the toolkit cannot report (not
 * maximizable, not minimizable, always on top) are stored as object data on the GtkWindow. The two
 * function flags are also pushed to the window manager by apply_functions, which is hooked once to
 * run after every realize. Positions and sizes all come from one X11Geometry, taken from
 * x11_geometry when it yields one and otherwise rebuilt from toolkit sizes and frame extents times
 * the integer scale.
 */
#include "runtime/window_ops.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cctype>

#include "runtime/x11_window.h"
#include "support/gobject.h"

namespace tavro::runtime {
namespace {

GtkWidget* widget_of(const Window& window) { return window.gtk() ? GTK_WIDGET(window.gtk()) : nullptr; }

GdkWindow* gdk_of(const Window& window) {
  GtkWidget* widget = widget_of(window);
  return widget ? gtk_widget_get_window(widget) : nullptr;
}

int scale_of(const Window& window) {
  GtkWidget* widget = widget_of(window);
  // Without a widget the scale is 1, so conversions leave numbers unchanged.
  return widget ? gtk_widget_get_scale_factor(widget) : 1;
}

PixelSize physical_size(int width, int height, int scale) {
  // Negative values become 0 before the unsigned multiply: 800 by -5 at scale 2 gives 1600 by 0.
  return {uint32_t(std::max(width, 0)) * uint32_t(scale), uint32_t(std::max(height, 0)) * uint32_t(scale)};
}

// Flags the toolkit does not keep, stored on the toolkit window so they go with it.
constexpr char kNotMaximizable[] = "tavro-not-maximizable";
constexpr char kNotMinimizable[] = "tavro-not-minimizable";
constexpr char kAlwaysOnTop[] = "tavro-always-on-top";

bool flag(const Window& window, const char* key) {
  return window.gtk() && g_object_get_data(G_OBJECT(window.gtk()), key) != nullptr;
}

void set_flag(Window& window, const char* key, bool on) {
  // Storing null removes the key, so flag reads false again.
  g_object_set_data(G_OBJECT(window.gtk()), key, on ? GINT_TO_POINTER(1) : nullptr);
}

// The window manager's buttons and menu entries follow the flags. The toolkit sets the
// functions for closable itself when it realizes the window, so this runs after it.
void apply_functions(GtkWidget* widget, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  GtkWindow* gtk = GTK_WINDOW(widget);
  // All flags are reread on each call, so clearing one brings its button back; not maximizable and
  // not deletable together give MAXIMIZE | CLOSE.
  int removed = 0;
  if (g_object_get_data(G_OBJECT(gtk), kNotMaximizable)) removed |= GDK_FUNC_MAXIMIZE;
  if (g_object_get_data(G_OBJECT(gtk), kNotMinimizable)) removed |= GDK_FUNC_MINIMIZE;
  if (!gtk_window_get_deletable(gtk)) removed |= GDK_FUNC_CLOSE;
  // GDK_FUNC_ALL with other bits means "all but those".
  gdk_window_set_functions(gdk, GdkWMFunction(removed ? GDK_FUNC_ALL | removed : GDK_FUNC_ALL));
}

void set_function_flag(Window& window, const char* key, bool allowed) {
  if (!window.gtk()) return;
  GtkWidget* widget = GTK_WIDGET(window.gtk());
  set_flag(window, key, !allowed);
  // Marked on the widget so that repeated calls connect only one realize handler.
  if (!g_object_get_data(G_OBJECT(widget), "tavro-functions-hooked")) {
    g_object_set_data(G_OBJECT(widget), "tavro-functions-hooked", GINT_TO_POINTER(1));
    g_signal_connect_after(widget, "realize", G_CALLBACK(apply_functions), nullptr);
  }
  // An already realized window gets the functions now; the handler covers later realizes.
  if (gtk_widget_get_realized(widget)) apply_functions(widget, nullptr);
}

}  // namespace

void set_maximizable(Window& window, bool on) { set_function_flag(window, kNotMaximizable, on); }

void set_minimizable(Window& window, bool on) { set_function_flag(window, kNotMinimizable, on); }

// A destroyed window is neither maximizable nor minimizable, even though the flags default to
// allowed.
bool is_maximizable(const Window& window) { return window.gtk() && !flag(window, kNotMaximizable); }

bool is_minimizable(const Window& window) { return window.gtk() && !flag(window, kNotMinimizable); }

bool is_always_on_top(const Window& window) { return flag(window, kAlwaysOnTop); }

void maximize(Window& window) {
  if (window.gtk()) gtk_window_maximize(window.gtk());
}

void unmaximize(Window& window) {
  if (window.gtk()) gtk_window_unmaximize(window.gtk());
}

void minimize(Window& window) {
  if (window.gtk()) gtk_window_iconify(window.gtk());
}

void set_always_on_top(Window& window, bool on) {
  if (!window.gtk()) return;
  set_flag(window, kAlwaysOnTop, on);
  gtk_window_set_keep_above(window.gtk(), on);
}

void request_close(Window& window) {
  if (window.gtk()) gtk_window_close(window.gtk());
}

void start_dragging(Window& window) {
  GdkWindow* gdk = gdk_of(window);
  if (!gdk) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  // A press already released was a click; a move started now would swallow the next one.
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, gdk, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  int x = 0, y = 0;
  // With no window argument the position is in root coordinates, which begin_move_drag takes.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The press that asked for the move is the last input the program received.
  gtk_window_begin_move_drag(window.gtk(), GDK_BUTTON_PRIMARY, x, y, x11_last_input_time(display));
}

void set_icon(Window& window, std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  if (!window.gtk()) return;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the caller's span.
  GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
  // 8-bit RGBA with alpha, rows of width * 4 bytes with no padding: a 16x16 icon has 64-byte rows
  // and 1024 bytes.
  GObj<GdkPixbuf> pixbuf(adopt_ref, gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(width),
                                                   int(height), int(width * 4)));
  gtk_window_set_icon(window.gtk(), pixbuf.get());
}

bool is_resizable(const Window& window) { return window.gtk() && gtk_window_get_resizable(window.gtk()); }

bool is_decorated(const Window& window) { return window.gtk() && gtk_window_get_decorated(window.gtk()); }

bool is_closable(const Window& window) { return window.gtk() && gtk_window_get_deletable(window.gtk()); }

bool is_enabled(const Window& window) { return window.gtk() && gtk_widget_is_sensitive(GTK_WIDGET(window.gtk())); }

namespace {

// The server's own pixels when it can tell; otherwise the toolkit's, scaled.
X11Geometry geometry_of(const Window& window) {
  GdkWindow* gdk = gdk_of(window);
  // Whenever x11_geometry yields figures, they are used unchanged.
  if (auto g = x11_geometry(gdk)) return *g;
  X11Geometry g;
  // A destroyed window gives the default X11Geometry.
  if (!window.gtk()) return g;
  const int scale = scale_of(window);
  gtk_window_get_size(window.gtk(), &g.width, &g.height);
  // Logical size times scale: 400 by 300 at scale 2 becomes 800 by 600.
  g.width *= scale, g.height *= scale;
  if (!gdk) return g;
  gdk_window_get_origin(gdk, &g.x, &g.y);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  g.x *= scale, g.y *= scale;
  // Borders are the gaps between content and frame: origin (100, 50), a frame at (98, 20) sized
  // 404 by 334, scale 1 and content 400 by 300 give left 2, top 30, right 2 and bottom 4.
  g.left = g.x - frame.x * scale, g.top = g.y - frame.y * scale;
  // Clamped so that a frame smaller than the content plus the left border never yields a negative
  // border.
  g.right = std::max(frame.width * scale - g.width - g.left, 0);
  g.bottom = std::max(frame.height * scale - g.height - g.top, 0);
  return g;
}

}  // namespace

PixelPosition inner_position(const Window& window) {
  X11Geometry g = geometry_of(window);
  return {g.x, g.y};
}

PixelPosition outer_position(const Window& window) {
  X11Geometry g = geometry_of(window);
  // Steps back over the left and top borders: x 100 with left 2 gives 98.
  return {g.x - g.left, g.y - g.top};
}

PixelSize inner_size(const Window& window) {
  X11Geometry g = geometry_of(window);
  // Scale 1 because the geometry is already scaled; physical_size here only clamps negatives.
  return physical_size(g.width, g.height, 1);
}

PixelSize outer_size(const Window& window) {
  X11Geometry g = geometry_of(window);
  // The borders on every side are added: 400 + 2 + 2 by 300 + 30 + 4 gives 404 by 334.
  return physical_size(g.width + g.left + g.right, g.height + g.top + g.bottom, 1);
}

double scale_factor(const Window& window) { return double(scale_of(window)); }

std::string title(const Window& window) {
  const char* text = window.gtk() ? gtk_window_get_title(window.gtk()) : nullptr;
  return text ? text : "";
}

std::string theme(const Window& window) {
  GtkWidget* widget = widget_of(window);
  // Without a window, the default settings are read.
  GtkSettings* settings = widget ? gtk_widget_get_settings(widget) : gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  if (settings)
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // Owns the string g_object_get returned and frees it on every path out.
  GCharPtr owned(name);
  // A theme chosen as "Name-dark" or "Name:dark" is the dark variant too.
  std::string theme_name = name ? name : "";
  // Lowercased so that "Name-Dark" matches too.
  for (char& c : theme_name) c = char(std::tolower(static_cast<unsigned char>(c)));
  const bool dark_name = theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return prefer_dark || dark_name ? "dark" : "light";
}

PixelPosition webview_position(const WebView& view) {
  if (!view.webkit()) return {};
  GtkWidget* widget = GTK_WIDGET(view.webkit());
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = allocation.x, y = allocation.y;
  // Allocations are relative to the parent's window; translate to the toplevel's.
  if (top && top != widget) gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(widget);
  // Logical toplevel coordinates times the view's scale: (10, 40) at scale 2 gives (20, 80).
  return {x * scale, y * scale};
}

PixelSize webview_size(const WebView& view) {
  if (!view.webkit()) return {};
  GtkWidget* widget = GTK_WIDGET(view.webkit());
  // The view's allocation in logical pixels, scaled the same way as its position.
  return physical_size(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                       gtk_widget_get_scale_factor(widget));
}

}  // namespace tavro::runtime
