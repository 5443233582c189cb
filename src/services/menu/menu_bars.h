#pragma once
// Menus shown as menu bars: each window's own, and the application-wide one that windows
// without their own follow. Main thread only.
#include <map>
#include <memory>
#include <string>

#include "services/menu/menu_node.h"
#include "support/result.h"

namespace tavro::runtime {
class App;
class Window;
}  // namespace tavro::runtime

namespace tavro::services::menu {

class MenuBars {
 public:
  // Both answer the menu that was there before (null when none).
  Result<std::shared_ptr<MenuNode>> set_window_menu(runtime::Window& window, std::shared_ptr<MenuNode> menu);
  Result<std::shared_ptr<MenuNode>> set_app_menu(runtime::App& app, std::shared_ptr<MenuNode> menu);
  // A window that opened after the application-wide menu was set.
  void window_opened(runtime::Window& window);

 private:
  struct Bar {
    std::shared_ptr<MenuNode> menu;
    bool follows_app = false;
    GtkWidget* widget = nullptr;
    GObj<GtkAccelGroup> accel;
    GtkWindow* window = nullptr;  // a label reused by a new window starts afresh
  };
  Bar& bar_for(runtime::Window& window);
  Status show(runtime::Window& window, Bar& bar, std::shared_ptr<MenuNode> menu);

  std::shared_ptr<MenuNode> app_menu_;
  std::map<std::string, Bar> bars_;
};

}  // namespace tavro::services::menu
