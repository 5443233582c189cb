#pragma once
// Makes menu objects from what the page sent: new ones from options, existing ones from
// the calling web view's table. Nothing is registered until the caller commits, so a
// failure part-way leaves no trace.
#include <memory>
#include <utility>
#include <vector>

#include "bridge/page_bridge.h"
#include "bridge/wire_values.h"
#include "runtime/resource_table.h"
#include "services/menu/menu_channels.h"
#include "services/menu/menu_node.h"
#include "services/menu/menu_payload.h"

namespace tavro::runtime {
class App;
class WebView;
}  // namespace tavro::runtime

namespace tavro::services::menu {

class MenuBuilder {
 public:
  // The nodes it builds report their activations to `on_activate`.
  MenuBuilder(runtime::App& app, std::shared_ptr<runtime::WebView> webview,
              std::shared_ptr<const ActivationHandler> on_activate = nullptr);

  Result<std::shared_ptr<MenuNode>> build(ItemOptions options);
  // Each entry made or looked up, in order.
  Result<std::vector<std::shared_ptr<MenuNode>>> resolve(std::vector<MenuItemPayload> items);
  // A node of `kind` in the calling web view's table.
  Result<std::shared_ptr<MenuNode>> lookup(runtime::ResourceId rid, MenuKind kind) const;
  // Loads an icon as the commands read it: theme names as they are, images as made for the
  // running call (icon_pictures.h); an image the call did not have made is made here, which
  // is not for the main thread.
  Result<ItemIcon> load_icon(MenuIconValue value) const;

  // Registers the handlers of everything built so far in `channels`, each a channel of
  // `bridge` to the calling page.
  void commit(MenuChannelMap& channels, const bridge::PageBridge& bridge);

  runtime::PageResourceTable& table() const { return *table_; }

 private:
  runtime::App& app_;
  std::shared_ptr<runtime::WebView> webview_;
  std::shared_ptr<runtime::PageResourceTable> table_;
  std::shared_ptr<const ActivationHandler> on_activate_;
  std::vector<std::pair<std::shared_ptr<MenuNode>, bridge::CallbackId>> handlers_;
};

// A fresh id for an object the page named none for.
std::string generated_menu_id();

// "menu error: " and the menu layer's text.
inline Error menu_error(const std::string& message) { return fail("menu error: " + message); }
inline constexpr char kUnexpectedKind[] = "Unexpected menu kind";

}  // namespace tavro::services::menu
