#pragma once
// Tray icons by the id the page knows them by. The application's table owns them; this
// only remembers where to look.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/resource_table.h"
#include "services/tray/tray_icon.h"

namespace tavro::services::tray {

class TrayRegistry {
 public:
  void put(const std::string& id, runtime::ResourceId rid, const std::shared_ptr<TrayIcon>& icon);
  // The rid of a tray icon with that id that `table` still holds.
  std::optional<runtime::ResourceId> find(const std::string& id, const runtime::PageResourceTable& table);
  void forget(const std::string& id);

 private:
  struct Entry {
    runtime::ResourceId rid;
    std::weak_ptr<TrayIcon> icon;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace tavro::services::tray
