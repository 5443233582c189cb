/*
 * Turns a toolkit window's signals into WindowEvents for the application. connect_window_events
 * attaches one Binding to the widget, owned by it, and every handler receives it as user data to
 * reach the app and the runtime window. Sizes and positions are multiplied by the widget's scale
 * factor into physical pixels. The last reported size and position are kept, so a signal carrying
 * the same values reports nothing. broadcast_theme sets the toolkit's dark-theme preference and
 * sends ThemeChanged to each window.
 */
#include "shell/window_event_source.h"

#include <optional>

#include "support/gobject.h"

namespace tavro::shell {

using runtime::WindowEvent;

namespace {

// Lives as long as the toolkit window; freed when it is finalised.
struct Binding {
  runtime::App* app;
  std::shared_ptr<runtime::Window> window;
  // The last reported physical values; empty at first, so the first signal of each kind always
  // reports.
  std::optional<std::pair<int, int>> size, position;
};

int scale_of(GtkWidget* w) { return gtk_widget_get_scale_factor(w); }

void report(Binding* b, WindowEvent event) { b->app->window_event(*b->window, event); }

void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);  // the inner size, without decorations
  const int scale = scale_of(widget);
  // Logical to physical pixels: an 800×600 window at scale 2 reports 1600×1200.
  std::pair<int, int> size{w * scale, h * scale};
  // size-allocate also fires on layout passes that keep the size; those report nothing.
  if (b->size == size) return;
  b->size = size;
  report(b, {.kind = WindowEvent::Kind::Resized, .width = size.first, .height = size.second});
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  const int scale = scale_of(widget);
  // Same conversion for the position: x 100 at scale 2 reports 200.
  std::pair<int, int> position{event->x * scale, event->y * scale};
  if (b->position != position) {
    b->position = position;
    report(b, {.kind = WindowEvent::Kind::Moved, .x = position.first, .y = position.second});
  }
  // FALSE lets the toolkit's own handlers see the configure event too.
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  report(static_cast<Binding*>(data), {.kind = WindowEvent::Kind::Focused, .focused = true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  report(static_cast<Binding*>(data), {.kind = WindowEvent::Kind::Focused, .focused = false});
  return FALSE;
}

void on_scale(GObject* object, GParamSpec*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  GtkWidget* widget = GTK_WIDGET(object);
  const int scale = scale_of(widget);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  // The physical size changes with the scale even when the logical one stays: 800 wide going from
  // scale 1 to 2 reports width 1600.
  report(b, {.kind = WindowEvent::Kind::ScaleFactorChanged,
             .width = w * scale,
             .height = h * scale,
             .scale_factor = double(scale)});
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  // Returned as the signal's result: TRUE keeps the toolkit from destroying the window, FALSE lets
  // the close go on.
  return b->app->close_requested(*b->window);
}

}  // namespace

void connect_window_events(runtime::App& app, std::shared_ptr<runtime::Window> window) {
  GtkWidget* widget = GTK_WIDGET(window->gtk());
  // The Binding holds a shared_ptr to the runtime window, which keeps that window alive as long as
  // the toolkit widget.
  auto* b = attach_owned(widget, "tavro-window-binding",
                         std::make_unique<Binding>(Binding{&app, std::move(window), {}, {}}));
  g_signal_connect(widget, "size-allocate", G_CALLBACK(on_size_allocate), b);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), b);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), b);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), b);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale), b);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), b);
}

void broadcast_theme(runtime::App& app, bool dark) {
  // Set before any event goes out, so a hook reacting to ThemeChanged finds the toolkit already
  // switched.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
  for (const auto& window : app.windows())
    app.window_event(*window, {.kind = WindowEvent::Kind::ThemeChanged, .dark = dark});
}

}  // namespace tavro::shell
