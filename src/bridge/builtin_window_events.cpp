/*
 * Maps each runtime window event kind to the event name and JSON payload the page receives. Sizes
 * become non-negative width/height objects, moves become x/y, focus splits into focus and blur,
 * and the theme becomes "dark" or "light"; close requests and destruction carry a null payload.
 */
#include "bridge/builtin_window_events.h"

#include <algorithm>

namespace tavro::bridge {
namespace {

// Sizes are unsigned on the page side; the window layer never reports a negative one.
unsigned size_value(int n) { return unsigned(std::max(n, 0)); }

Json size_json(const runtime::WindowEvent& e) {
  Json size = Json::object();
  size["width"] = size_value(e.width);
  size["height"] = size_value(e.height);
  return size;
}

}  // namespace

BuiltInEvent built_in_window_event(const runtime::WindowEvent& e) {
  using Kind = runtime::WindowEvent::Kind;
  switch (e.kind) {
    case Kind::Resized:
      return {"shell://resize", size_json(e)};
    case Kind::Moved: {
      Json position = Json::object();
      position["x"] = e.x;
      position["y"] = e.y;
      return {"shell://move", position};
    }
    case Kind::CloseRequested:
      return {std::string(kCloseRequestedEvent), nullptr};
    case Kind::Destroyed:
      return {"shell://destroyed", nullptr};
    case Kind::Focused:
      return {e.focused ? "shell://focus" : "shell://blur", nullptr};
    case Kind::ScaleFactorChanged: {
      Json payload = Json::object();
      payload["scaleFactor"] = e.scale_factor;
      // A scale change also carries the size, clamped by the same helper.
      payload["size"] = size_json(e);
      return {"shell://scale-change", payload};
    }
    case Kind::ThemeChanged:
      return {"shell://theme-changed", e.dark ? "dark" : "light"};
  }
  // Reached only for a kind outside the cases above; it yields an unnamed event with a null
  // payload.
  return {"", nullptr};
}

}  // namespace tavro::bridge
