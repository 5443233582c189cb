#pragma once
// One status icon in the desktop's tray, made through the AppIndicator library. Main
// thread only; the last holder may let go anywhere, the icon then goes on the main thread.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "services/menu/menu_node.h"
#include "services/tray/appindicator.h"
#include "services/tray/icon_file.h"
#include "support/gobject.h"
#include "support/result.h"

namespace tavro::services::tray {

class TrayIcon {
 public:
  // Registers the icon with the desktop, shown, without picture or menu yet.
  TrayIcon(const AppIndicatorApi& api, std::string id);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const { return id_; }

  // Null removes the picture.
  Status set_picture(GObj<GdkPixbuf> picture);
  // Where picture files go; the current picture moves there. Null: a private folder.
  Status set_temp_dir(std::optional<std::string> folder);
  // `window_label`: the window the menu's built-in items act on. Null detaches. Fails,
  // keeping the menu shown before, with the menu layer's text.
  Status set_menu(std::shared_ptr<menu::MenuNode> menu, const std::string& window_label);
  // Hosts show the indicator's title as its tooltip.
  void set_tooltip(const std::optional<std::string>& text);
  // The label beside the icon.
  void set_title(const std::optional<std::string>& text);
  void set_visible(bool visible);
  // The page's handler channel, kept for as long as the icon exists.
  void keep_handler(std::shared_ptr<const void> handler) { handler_ = std::move(handler); }

 private:
  struct Native;
  std::unique_ptr<Native> native_;
  std::string id_;
  std::shared_ptr<const void> handler_;
};

}  // namespace tavro::services::tray
