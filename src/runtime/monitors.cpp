/*
 * Reads monitors and the pointer from the default GDK display and turns each logical rectangle
 * into physical pixels by multiplying it by that monitor's integer scale factor. describe builds
 * one MonitorInfo from a monitor's full geometry and its work area. The public queries fail with a
 * fixed text when there is no display or pointer, and return an empty optional when no monitor
 * matches. monitor_at only searches a list already built.
 */
#include "runtime/monitors.h"

#include <gdk/gdk.h>

#include <cmath>

namespace tavro::runtime {
namespace {

constexpr char kNoMonitorText[] = "failed to get monitor";
constexpr char kNoCursorText[] = "failed to get cursor position";

PixelPosition scaled_position(const GdkRectangle& r, int scale) { return {r.x * scale, r.y * scale}; }

PixelSize scaled_size(const GdkRectangle& r, int scale) {
  // Negative extents clamp to zero before the unsigned conversion; a width of 1280 at scale 2
  // becomes 2560.
  return {uint32_t(std::max(r.width, 0)) * uint32_t(scale), uint32_t(std::max(r.height, 0)) * uint32_t(scale)};
}

MonitorInfo describe(GdkMonitor* monitor) {
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // A reported factor below 1 is raised to 1, so sizes never collapse to zero.
  const int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
  MonitorInfo info;
  // An empty model string is treated like none, leaving the name absent.
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) info.name = model;
  info.size = scaled_size(geometry, scale);
  info.position = scaled_position(geometry, scale);
  info.work_size = scaled_size(work, scale);
  info.work_position = scaled_position(work, scale);
  info.scale_factor = scale;
  return info;
}

GdkDisplay* display() { return gdk_display_get_default(); }

}  // namespace

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y) {
  // NaN or infinite coordinates match no monitor.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  for (const auto& m : monitors) {
    const double left = m.position.x, top = m.position.y;
    // The bounds are half-open: for a monitor at x 0 with width 1920, x 1920 falls outside it and
    // into a neighbour that starts at 1920.
    if (x >= left && y >= top && x < left + double(m.size.width) && y < top + double(m.size.height)) return m;
  }
  return std::nullopt;
}

Result<std::vector<MonitorInfo>> available_monitors() {
  GdkDisplay* d = display();
  if (!d) return fail(kNoMonitorText);
  std::vector<MonitorInfo> out;
  const int n = gdk_display_get_n_monitors(d);
  for (int i = 0; i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(describe(m));
  return out;
}

Result<std::optional<MonitorInfo>> primary_monitor() {
  GdkDisplay* d = display();
  if (!d) return fail(kNoMonitorText);
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // No primary monitor is an empty answer, not a failure.
  return m ? std::optional<MonitorInfo>(describe(m)) : std::nullopt;
}

Result<std::optional<MonitorInfo>> current_monitor(const Window& window) {
  GdkDisplay* d = display();
  if (!d) return fail(kNoMonitorText);
  // A window without a toolkit object or GDK window gets an empty answer rather than an error.
  GdkWindow* gdk = window.gtk() ? gtk_widget_get_window(GTK_WIDGET(window.gtk())) : nullptr;
  GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(d, gdk) : nullptr;
  return m ? std::optional<MonitorInfo>(describe(m)) : std::nullopt;
}

Result<PointerPosition> cursor_position() {
  GdkDisplay* d = display();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail(kNoCursorText);
  GdkScreen* screen = nullptr;
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, &screen, &x, &y);
  if (!screen) return fail(kNoCursorText);
  // Root coordinates come in the toolkit's pixels, which share one scale on this display.
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, int(x), int(y));
  const int scale = m ? std::max(gdk_monitor_get_scale_factor(m), 1) : 1;
  return PointerPosition{x * scale, y * scale};
}

}  // namespace tavro::runtime
