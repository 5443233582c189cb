#pragma once
#include <memory>

#include "bridge/page_bridge.h"
#include "runtime/service.h"

namespace tavro::services {

// "menu": menus, submenus and items a page builds, shown as a window's menu bar, as the
// application-wide menu or as a pop-up, held in the calling web view's table. Its setup
// makes the receiver of the activations of the menus it builds (shown in tray icons too),
// which tells the page that made the item through `bridge`.
runtime::Service make_menu_service(std::shared_ptr<bridge::PageBridge> bridge);

}  // namespace tavro::services
