/*
 * Remembers each tray icon's rid and a weak reference under the page's id, all under one mutex;
 * find answers a rid only while the application's table still holds that same icon there.
 */
#include "services/tray/tray_registry.h"

namespace tavro::services::tray {

void TrayRegistry::put(const std::string& id, runtime::ResourceId rid, const std::shared_ptr<TrayIcon>& icon) {
  std::lock_guard lock(mutex_);
  // A second icon with the same id replaces the earlier entry.
  entries_[id] = Entry{rid, icon};
}

std::optional<runtime::ResourceId> TrayRegistry::find(const std::string& id, const runtime::PageResourceTable& table) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  // Closed through the resources service in the meantime.
  auto held = table.get<TrayIcon>(it->second.rid);
  // A missing rid, or one now holding a different icon, makes the entry stale; erasing it means
  // later lookups miss at once.
  if (!held || held->get() != it->second.icon.lock().get()) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.rid;
}

void TrayRegistry::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

}  // namespace tavro::services::tray
