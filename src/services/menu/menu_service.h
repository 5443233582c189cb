#pragma once
#include "runtime/service.h"

namespace tavro::runtime {
class App;
}

namespace tavro::services {

// "menu": menus, submenus and items a page builds, shown as a window's menu bar, as the
// application-wide menu or as a pop-up, held in the calling web view's table.
runtime::Service make_menu_service();

// The application-wide receiver of item activations: runs built-in items' actions and
// tells the page that made the item, on the item's handler channel.
void install_menu_receiver(runtime::App& app);

}  // namespace tavro::services
