#pragma once
// What the built-in items do when chosen.
#include <string>

namespace tavro::runtime {
class App;
}

namespace tavro::services::menu {

class MenuNode;

// Main thread: acts on the window the item's menu was shown for and its web view.
void run_predefined_action(runtime::App& app, const MenuNode& item, const std::string& window_label);

}  // namespace tavro::services::menu
