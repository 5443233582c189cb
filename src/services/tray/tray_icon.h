#pragma once
// One status icon in the desktop's tray, made through the AppIndicator library. Main
// thread only, but for its picture file and folder; the last holder may let go anywhere,
// the icon then goes on the main thread.
#include <gtk/gtk.h>

#include <memory>
#include <mutex>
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

  // Where new picture files go; null: a private folder. Any thread.
  std::optional<std::string> temp_dir() const;
  void set_temp_dir(std::optional<std::string> folder);
  // The picture file shown, or null. Any thread.
  std::shared_ptr<const IconFile> picture() const;
  // Shows `file` (null: no picture). Answers the file it replaces, for the caller to let
  // go off the main thread, where removing it may wait on the disk.
  [[nodiscard]] std::shared_ptr<const IconFile> show_picture(std::shared_ptr<const IconFile> file);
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
  mutable std::mutex picture_mutex_;
  std::optional<std::string> temp_dir_;
  std::shared_ptr<const IconFile> picture_;
};

}  // namespace tavro::services::tray
