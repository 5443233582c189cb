#pragma once
// A menu shown as a pop-up over a window, at a given point or at the pointer.
#include <memory>
#include <optional>

#include "services/menu/menu_node.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::runtime {
class Window;
}

namespace tavro::services::menu {

// {"Physical": {"x", "y"}} in device pixels or {"Logical": {"x", "y"}}, from the top left
// of the window's web view, where the page measures its own points.
struct PopupPosition {
  bool physical = false;
  double x = 0, y = 0;
};
Result<PopupPosition> read_popup_position(const Json& value);

// Main thread. `content` is the widget positions are measured in (the window when null).
// The pop-up goes away when it is dismissed or an item is chosen, or when the window shows
// another one.
Status show_popup(runtime::Window& window, GtkWidget* content, const std::shared_ptr<MenuNode>& menu,
                  std::optional<PopupPosition> at);

// Main thread. Takes down every pop-up shown over `window`: while one is up it holds the
// pointer and keyboard, and the toolkit drops a close request for the window.
void pop_down_menus(GtkWindow* window);

}  // namespace tavro::services::menu
