#pragma once
#include "runtime/service.h"

namespace tavro::services {

// "menu": menus, submenus and items a page builds, shown as a window's menu bar, as the
// application-wide menu or as a pop-up, held in the calling web view's table. Its setup
// installs the receiver of item activations (tray icons' menus included).
runtime::Service make_menu_service();

}  // namespace tavro::services
