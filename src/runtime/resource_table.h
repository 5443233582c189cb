#pragma once
// Objects a page holds by number: images, pending updates, menus, tray icons. Ids are
// random so a page cannot guess its way to another page's objects.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "support/result.h"

namespace tavro::runtime {

class App;
class WebView;

using ResourceId = uint32_t;

// A fresh id from the system random source.
ResourceId random_resource_id();

// The text every failed lookup or removal answers.
std::string invalid_resource_text(ResourceId rid);

// One table; any thread. Lookups match the stored kind exactly: an id that holds an
// object of another type is as invalid as an unknown one.
class PageResourceTable {
 public:
  using IdSource = std::function<ResourceId()>;
  PageResourceTable();
  // Tests pin the ids; production draws from the system random source.
  explicit PageResourceTable(IdSource ids) : ids_(std::move(ids)) {}
  PageResourceTable(const PageResourceTable&) = delete;
  PageResourceTable& operator=(const PageResourceTable&) = delete;

  template <class T>
  ResourceId add(std::shared_ptr<T> object) {
    return add_erased(std::type_index(typeid(T)), std::move(object));
  }

  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId rid) const {
    auto found = get_erased(rid, std::type_index(typeid(T)));
    if (!found) return fail(invalid_resource_text(rid));
    return std::static_pointer_cast<T>(std::move(found));
  }

  // Takes the object out of the table (for a kind that is consumed by its command).
  template <class T>
  Result<std::shared_ptr<T>> take(ResourceId rid) {
    auto found = take_erased(rid, std::type_index(typeid(T)));
    if (!found) return fail(invalid_resource_text(rid));
    return std::static_pointer_cast<T>(std::move(found));
  }

  // Removes whatever the id holds. The object is released outside the lock, once the
  // last user lets go of it.
  Status close(ResourceId rid);

  bool contains(ResourceId rid) const;
  size_t size() const;
  // Releases everything (application exit).
  void clear();

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  ResourceId add_erased(std::type_index type, std::shared_ptr<void> object);
  std::shared_ptr<void> get_erased(ResourceId rid, std::type_index type) const;
  std::shared_ptr<void> take_erased(ResourceId rid, std::type_index type);

  IdSource ids_;
  mutable std::mutex mutex_;
  std::map<ResourceId, Entry> entries_;
};

// Every table of the application: one per web view and per window (by label) and one for
// the application itself. Tables are made on first use and live until exit, so a page
// reload keeps its objects.
class ResourceTables {
 public:
  std::shared_ptr<PageResourceTable> webview(std::string_view label);
  std::shared_ptr<PageResourceTable> window(std::string_view label);
  std::shared_ptr<PageResourceTable> app() { return app_; }

  // Empties every table (application exit).
  void clear();

 private:
  using Map = std::map<std::string, std::shared_ptr<PageResourceTable>, std::less<>>;
  std::shared_ptr<PageResourceTable> find_or_make(Map& map, std::string_view label);

  std::mutex mutex_;
  Map webviews_;
  Map windows_;
  std::shared_ptr<PageResourceTable> app_ = std::make_shared<PageResourceTable>();
};

// The tables a command uses: the calling web view's, its window's and the application's own.
std::shared_ptr<PageResourceTable> webview_resources(App& app, const WebView& view);
std::shared_ptr<PageResourceTable> window_resources(App& app, const WebView& view);
std::shared_ptr<PageResourceTable> app_resources(App& app);

}  // namespace tavro::runtime
