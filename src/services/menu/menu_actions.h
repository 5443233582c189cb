#pragma once
// What the built-in items do when chosen.
#include <optional>
#include <string>
#include <string_view>

namespace tavro::runtime {
class App;
}

namespace tavro::services::menu {

class MenuNode;

// The address an About box's link hands to the desktop: only one the opener would hand
// over (opener::may_hand_off); nullopt for any other.
std::optional<std::string> about_link_target(std::string_view uri);

// Main thread: acts on the window the item's menu was shown for and its web view.
void run_predefined_action(runtime::App& app, const MenuNode& item, const std::string& window_label);

}  // namespace tavro::services::menu
