/*
 * Maps random numeric ids to type-erased shared objects under one mutex per table, and keeps a
 * registry that makes one table per web view label and one per window label on first request,
 * beside a single application table. Objects enter through add_erased. They leave by get_erased
 * (shared), take_erased (removed, type must match) or close (removed, any type). Removal and
 * clearing first move objects into locals, so their destructors run after the mutex is unlocked.
 */
#include "runtime/resource_table.h"

#include <random>
#include <vector>

#include "runtime/app.h"
#include "runtime/window.h"
#include "support/random.h"

namespace tavro::runtime {

std::string invalid_resource_text(ResourceId rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

ResourceId random_resource_id() {
  ResourceId id = 0;
  // The id's own bytes are filled in place; only when that call reports failure does the standard
  // device supply the value.
  if (support::system_random({reinterpret_cast<uint8_t*>(&id), sizeof id})) return id;
  // The source failed outright; the library's device is the last resort.
  std::random_device device;
  return static_cast<ResourceId>(device());
}

PageResourceTable::PageResourceTable() : ids_(random_resource_id) {}

ResourceId PageResourceTable::add_erased(std::type_index type, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  // A drawn id that is already in the table is redrawn until a free one comes up, so an add never
  // replaces an existing entry.
  ResourceId rid = ids_();
  while (entries_.contains(rid)) rid = ids_();
  entries_.emplace(rid, Entry{type, std::move(object)});
  return rid;
}

std::shared_ptr<void> PageResourceTable::get_erased(ResourceId rid, std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  // An id that exists but was stored as another type answers null, exactly like an unknown id.
  if (it == entries_.end() || it->second.type != type) return nullptr;
  return it->second.object;
}

std::shared_ptr<void> PageResourceTable::take_erased(ResourceId rid, std::type_index type) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.type != type) return nullptr;
  auto object = std::move(it->second.object);
  entries_.erase(it);
  return object;
}

Status PageResourceTable::close(ResourceId rid) {
  std::shared_ptr<void> released;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    // Unlike get and take, close matches no type: whatever the id holds is removed.
    if (it == entries_.end()) return fail(invalid_resource_text(rid));
    // released holds the object past the locked block, so if this was its last reference the
    // object is destroyed with the mutex free.
    released = std::move(it->second.object);
    entries_.erase(it);
  }
  return {};
}

bool PageResourceTable::contains(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(rid);
}

size_t PageResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void PageResourceTable::clear() {
  std::map<ResourceId, Entry> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(entries_);
  }
}

std::shared_ptr<PageResourceTable> ResourceTables::find_or_make(Map& map, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = map.find(label);
  // The lookup and the insert share one lock, so two threads asking for the same new label get the
  // same table.
  if (it == map.end()) it = map.emplace(std::string(label), std::make_shared<PageResourceTable>()).first;
  return it->second;
}

std::shared_ptr<PageResourceTable> ResourceTables::webview(std::string_view label) {
  return find_or_make(webviews_, label);
}

std::shared_ptr<PageResourceTable> ResourceTables::window(std::string_view label) {
  return find_or_make(windows_, label);
}

void ResourceTables::clear() {
  std::vector<std::shared_ptr<PageResourceTable>> tables;
  {
    std::lock_guard lock(mutex_);
    for (auto& [label, table] : webviews_) tables.push_back(table);
    for (auto& [label, table] : windows_) tables.push_back(table);
    tables.push_back(app_);
  }
  // Outside our lock: objects may take their own locks while they are released.
  for (auto& table : tables) table->clear();
}

std::shared_ptr<PageResourceTable> webview_resources(App& app, const WebView& view) {
  return app.resources().webview(view.label());
}

std::shared_ptr<PageResourceTable> window_resources(App& app, const WebView& view) {
  return app.resources().window(view.window_label());
}

std::shared_ptr<PageResourceTable> app_resources(App& app) { return app.resources().app(); }

}  // namespace tavro::runtime
