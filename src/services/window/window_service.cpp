/*
 * Maps window command names to handlers that read the optional label, find the window and run
 * their operation on the main thread through on_window. `act` wraps void actions and answers null,
 * `ask` wraps queries and answers their value, and `monitor_answer` turns monitor lookups into a
 * list, a pointer position or a single monitor. `set_icon` decodes and scales its image on the
 * worker thread before the hop. The service also carries the drag-region page script.
 */
#include "services/window/window_service.h"

#include <string>

#include "bridge/arguments.h"
#include "runtime/app.h"
#include "runtime/monitors.h"
#include "runtime/resource_table.h"
#include "runtime/window_ops.h"
#include "services/command_table.h"
#include "services/embedded_scripts.h"
#include "services/image/image_pixbuf.h"
#include "services/image/image_value.h"
#include "services/menu/menu_popup.h"
#include "services/window/window_json.h"
#include "services/window/window_target.h"

namespace tavro::services {
namespace {

using runtime::CommandCall;
using runtime::Window;

// `op` runs on the main thread with the window the label names.
template <class Op>
Result<Json> on_labelled(CommandCall& call, const std::string& label, Op op) {
  // The window is looked up on the calling thread. on_window checks again on the main thread that
  // it was not destroyed in the meantime.
  auto window = find_target_window(call, label);
  if (!window) return fail(window.error());
  return on_window(std::move(*window), [op](Window& w) -> Result<Json> { return op(w); });
}

// The same for commands whose only argument is the label.
template <class Op>
Result<Json> on_target(CommandCall& call, Op op) {
  auto label = read_label(call);
  if (!label) return fail(label.error());
  return on_labelled(call, *label, op);
}

// The action is a template argument rather than a captured value, so each table entry is its own
// plain function.
template <void (*Action)(Window&)>
Result<Json> act(CommandCall& call) {
  return on_target(call, [](Window& w) {
    Action(w);
    return Json(nullptr);
  });
}

// Whatever Question returns must convert to Json: a bool, a Json, or the result of runtime::title
// or runtime::theme.
template <auto Question>
Result<Json> ask(CommandCall& call) {
  return on_target(call, [](Window& w) { return Json(Question(w)); });
}

void show(Window& w) { w.show(); }
void unminimize(Window& w) { w.unminimize(); }
void set_focus(Window& w) { w.set_focus(); }
// A pop-up menu holds the pointer and keyboard, and the toolkit drops a close request made
// under it: the page's own menus go first.
void close(Window& w) {
  services::menu::pop_down_menus(w.gtk());
  runtime::request_close(w);
}
bool is_focused(const Window& w) { return w.is_focused(); }
bool is_visible(const Window& w) { return w.is_visible(); }
bool is_fullscreen(const Window& w) { return w.is_fullscreen(); }
bool is_maximized(const Window& w) { return w.is_maximized(); }
bool is_minimized(const Window& w) { return w.is_minimized(); }
Json inner_position(const Window& w) { return position_json(runtime::inner_position(w)); }
Json outer_position(const Window& w) { return position_json(runtime::outer_position(w)); }
Json inner_size(const Window& w) { return size_json(runtime::inner_size(w)); }
Json outer_size(const Window& w) { return size_json(runtime::outer_size(w)); }
Json scale_factor(const Window& w) { return number_json(runtime::scale_factor(w)); }

// Unlike internal_toggle_maximize, this ignores whether the window is resizable or maximizable.
void toggle_maximize(Window& w) {
  if (w.is_maximized())
    runtime::unmaximize(w);
  else
    runtime::maximize(w);
}

// Only a resizable window changes, and only a maximizable one is maximized.
void internal_toggle_maximize(Window& w) {
  if (!runtime::is_resizable(w)) return;
  if (w.is_maximized())
    runtime::unmaximize(w);
  else if (runtime::is_maximizable(w))
    runtime::maximize(w);
}

Result<Json> set_always_on_top(CommandCall& call) {
  auto label = read_label(call);
  if (!label) return fail(label.error());
  // The value is read before the window is looked up, so a bad value fails even when the label
  // names no window.
  auto value = bridge::read_argument<bool>(call, "value");
  if (!value) return fail(value.error());
  return on_labelled(call, *label, [on = *value](Window& w) {
    runtime::set_always_on_top(w, on);
    return Json(nullptr);
  });
}

Result<Json> set_icon(CommandCall& call) {
  auto label = read_label(call);
  if (!label) return fail(label.error());
  auto value = bridge::read_argument_with<ImageValue>(call, "value", read_image_value);
  if (!value) return fail(value.error());
  // The window is looked up before the image is loaded, so an unknown label fails without reading
  // the image.
  auto window = find_target_window(call, *label);
  if (!window) return fail(window.error());
  // Image references resolve against the resources of the calling web view.
  auto image = load_image_value(std::move(*value), *runtime::webview_resources(call.app, *call.webview));
  if (!image) return fail(image.error());
  // Scaled here, on the worker: the toolkit would scale a large one on the main thread.
  auto fitted = fit_page_image(**image, kWindowIconSide);
  if (!fitted) return fail(fitted.error());
  // Copies that std::function may make of the op share one pixel buffer.
  auto pixels = std::make_shared<PageImage>(std::move(*fitted));
  return on_window(std::move(*window), [pixels](Window& w) -> Result<Json> {
    runtime::set_icon(w, pixels->rgba, pixels->width, pixels->height);
    return Json(nullptr);
  });
}

// Monitor answers may fail as a whole ("failed to get monitor").
template <class T>
Result<Json> monitor_answer(Result<T> found) {
  // A failed lookup with text T answers "runtime error: " followed by T.
  if (!found) return fail("runtime error: " + found.error());
  // The answer's shape is chosen by type: a vector becomes a list, a pointer position becomes x
  // and y, and anything else goes through monitor_json.
  if constexpr (std::is_same_v<T, std::vector<runtime::MonitorInfo>>) {
    Json list = Json::array();
    for (const auto& m : *found) list.push_back(monitor_json(m));
    return list;
  } else if constexpr (std::is_same_v<T, runtime::PointerPosition>) {
    return pointer_json(*found);
  } else {
    return monitor_json(*found);
  }
}

Result<Json> monitor_from_point(CommandCall& call) {
  auto label = read_label(call);
  if (!label) return fail(label.error());
  auto x = bridge::read_argument<double>(call, "x");
  if (!x) return fail(x.error());
  auto y = bridge::read_argument<double>(call, "y");
  if (!y) return fail(y.error());
  // The monitors are listed on the main thread. A failed listing goes through monitor_answer for
  // its "runtime error: " text, and the monitor found at the point goes straight to monitor_json.
  return on_labelled(call, *label, [x = *x, y = *y](Window&) -> Result<Json> {
    auto monitors = runtime::available_monitors();
    if (!monitors) return monitor_answer(std::move(monitors));
    return monitor_json(runtime::monitor_at(*monitors, x, y));
  });
}

// Read without a hop to the main thread.
Result<Json> get_all_windows(CommandCall& call) {
  Json labels = Json::array();
  for (const auto& w : call.app.windows()) labels.push_back(w->label());
  return labels;
}

// Each entry binds a page command name to its handler.
const JsonCommand kCommands[] = {
    {"show", act<show>},
    {"minimize", act<runtime::minimize>},
    {"unminimize", act<unminimize>},
    {"set_focus", act<set_focus>},
    {"close", act<close>},
    {"toggle_maximize", act<toggle_maximize>},
    {"internal_toggle_maximize", act<internal_toggle_maximize>},
    {"start_dragging", act<runtime::start_dragging>},
    {"set_always_on_top", set_always_on_top},
    {"set_icon", set_icon},
    {"is_focused", ask<is_focused>},
    {"is_visible", ask<is_visible>},
    {"is_fullscreen", ask<is_fullscreen>},
    {"is_maximized", ask<is_maximized>},
    {"is_minimized", ask<is_minimized>},
    {"is_resizable", ask<runtime::is_resizable>},
    {"is_maximizable", ask<runtime::is_maximizable>},
    {"is_minimizable", ask<runtime::is_minimizable>},
    {"is_closable", ask<runtime::is_closable>},
    {"is_decorated", ask<runtime::is_decorated>},
    {"is_always_on_top", ask<runtime::is_always_on_top>},
    {"is_enabled", ask<runtime::is_enabled>},
    {"inner_position", ask<inner_position>},
    {"outer_position", ask<outer_position>},
    {"inner_size", ask<inner_size>},
    {"outer_size", ask<outer_size>},
    {"scale_factor", ask<scale_factor>},
    {"title", ask<runtime::title>},
    {"theme", ask<runtime::theme>},
    {"current_monitor",
     [](CommandCall& c) {
       return on_target(c, [](Window& w) { return monitor_answer(runtime::current_monitor(w)); });
     }},
    {"primary_monitor",
     [](CommandCall& c) { return on_target(c, [](Window&) { return monitor_answer(runtime::primary_monitor()); }); }},
    {"monitor_from_point", monitor_from_point},
    {"available_monitors",
     [](CommandCall& c) {
       // The label is still resolved even though the answer does not depend on the window, so an
       // unknown label fails with "window not found".
       return on_target(c, [](Window&) { return monitor_answer(runtime::available_monitors()); });
     }},
    {"cursor_position",
     [](CommandCall& c) { return on_target(c, [](Window&) { return monitor_answer(runtime::cursor_position()); }); }},
    {"get_all_windows", get_all_windows},
    // "activity_name" and "scene_identifier" are granted but have nothing to answer here:
    // they fall through to "Command {command} not found".
};

}  // namespace

// Commands are answered asynchronously from kCommands, and page_script adds the drag-region script
// to the page.
runtime::Service make_window_service() {
  return runtime::Service{.name = "window",
                          .on_command = [](CommandCall& call) { return answer_from_table_async(call, kCommands); },
                          .page_script = std::string(scripts::window_drag_region)};
}

}  // namespace tavro::services
