#pragma once
// How far a page's menus may grow. Submenus may be shared, so one small object can stand
// for a tree with millions of paths; every measure here walks distinct objects only, and
// a menu is refused before it is built or shown past these bounds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/result.h"

namespace tavro::services::menu {

class MenuNode;

// Levels of nested menus, the outermost menu counting as one. Far beyond what anyone can
// open by hand, and low enough that every walk down or up the structure stays shallow.
inline constexpr unsigned kMaxMenuLevels = 32;
// Item widgets one shown menu (a bar, a pop-up, a tray menu) may hold, counting each path
// to a shared submenu's items once: a few thousand long lists still fit, and building
// that many widgets takes the main thread well under a second.
inline constexpr uint64_t kMaxShownItems = 4096;

// Whether putting `items` into `menu` keeps it free of loops and within kMaxMenuLevels;
// the failure is the menu layer's text.
Status check_insert(const MenuNode& menu, const std::vector<std::shared_ptr<MenuNode>>& items);

// Item widgets needed to show `items` in a menu: one each, and for a submenu all below it
// on every path; saturates just past kMaxShownItems.
uint64_t item_widgets(const std::vector<std::shared_ptr<MenuNode>>& items);

std::string too_many_items_text();

}  // namespace tavro::services::menu
