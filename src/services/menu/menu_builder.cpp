/*
 * Turns the menu payloads a page sent into MenuNode trees. build() parses the accelerator, loads
 * the icon and resolves child entries. For each entry, resolve() either builds new options through
 * build() or looks up an existing node by resource id in the calling web view's table. Handlers of
 * built nodes are only recorded in handlers_. commit() later wraps each one in a PageChannel,
 * registers it and clears the list.
 */
#include "services/menu/menu_builder.h"

#include <array>
#include <cstdio>

#include "bridge/page_channel.h"
#include "runtime/app.h"
#include "services/image/icon_pictures.h"
#include "services/image/image_pixbuf.h"
#include "services/menu/menu_channels.h"
#include "support/random.h"

namespace tavro::services::menu {

std::string generated_menu_id() {
  std::array<uint8_t, 8> bytes{};
  static std::atomic<uint64_t> fallback{0};
  // Eight random bytes become a 16-character hex id. If the system source fails, a process-wide
  // counter fills the bytes, lowest byte first, so a count of 1 gives "0100000000000000".
  if (!support::system_random(bytes)) {
    uint64_t n = ++fallback;
    for (auto& b : bytes) b = uint8_t(n), n >>= 8;
  }
  std::string id;
  char hex[3];
  for (uint8_t b : bytes) std::snprintf(hex, sizeof hex, "%02x", b), id += hex;
  return id;
}

MenuBuilder::MenuBuilder(runtime::App& app, std::shared_ptr<runtime::WebView> webview,
                         std::shared_ptr<const ActivationHandler> on_activate)
    : app_(app),
      webview_(std::move(webview)),
      table_(runtime::webview_resources(app, *webview_)),
      on_activate_(std::move(on_activate)) {}

Result<std::shared_ptr<MenuNode>> MenuBuilder::lookup(runtime::ResourceId rid, MenuKind kind) const {
  auto node = table_->get<MenuNode>(rid);
  if (!node) return fail(node.error());
  // A node of another kind under that id is reported with the invalid-resource text rather than as
  // a kind mismatch.
  if ((*node)->kind() != kind) return fail(runtime::invalid_resource_text(rid));
  return node;
}

Result<ItemIcon> MenuBuilder::load_icon(MenuIconValue value) const {
  if (auto* native = std::get_if<NativeIcon>(&value)) return ItemIcon(native->theme_name);
  auto& image = std::get<ImageValue>(value);
  // Made on a worker before the command ran (menu_service.cpp), scaled once: every place
  // the item is shown draws from this copy.
  if (const PreparedIcons* prepared = prepared_icons())
    if (const Result<GObj<GdkPixbuf>>* picture = prepared->find(image)) {
      // An image that failed while being prepared returns that stored error instead of being tried
      // again here.
      if (!*picture) return fail(picture->error());
      return ItemIcon(**picture);
    }
  auto picture = load_icon_picture(std::move(image), *table_, kMenuIconSide);
  if (!picture) return fail(picture.error());
  return ItemIcon(std::move(*picture));
}

Result<std::shared_ptr<MenuNode>> MenuBuilder::build(ItemOptions o) {
  std::optional<Accelerator> accelerator;
  // Menus, submenus and predefined items skip their accelerator text, so a malformed one there
  // raises no error.
  if (o.accelerator && o.kind != MenuKind::Menu && o.kind != MenuKind::Submenu && o.kind != MenuKind::Predefined) {
    auto parsed = parse_accelerator(*o.accelerator);
    if (!parsed) return menu_error(parsed.error());
    accelerator = *parsed;
  }
  ItemIcon icon;
  // Only Icon and Submenu items use the icon option, and the other kinds drop it.
  if (o.icon && (o.kind == MenuKind::Icon || o.kind == MenuKind::Submenu)) {
    auto loaded = load_icon(std::move(*o.icon));
    if (!loaded) return fail(loaded.error());
    icon = std::move(*loaded);
  }
  // For a predefined item, the About logo read from its image value replaces any icon set above.
  if (o.kind == MenuKind::Predefined && o.predefined && o.predefined->about.icon) {
    // The about box's logo, shown when the item is chosen.
    auto value = read_image_value(*o.predefined->about.icon);
    if (!value) return fail(value.error());
    auto loaded = load_icon(std::move(*value));
    if (!loaded) return fail(loaded.error());
    icon = std::move(*loaded);
  }
  std::vector<std::shared_ptr<MenuNode>> children;
  // Children are resolved before this node is created, so a failing child stops the build before
  // the node exists.
  if (is_container(o.kind)) {
    auto items = resolve(std::move(o.items));
    if (!items) return fail(items.error());
    children = std::move(*items);
  }

  auto node =
      std::make_shared<MenuNode>(o.kind, o.id ? *o.id : generated_menu_id(), webview_->label(), on_activate_);
  if (o.kind == MenuKind::Predefined && o.predefined) {
    // A predefined item with empty text takes its default label.
    node->set_text(o.text.empty() ? default_label(*o.predefined) : o.text);
    node->set_predefined(std::move(*o.predefined));
  } else {
    node->set_text(std::move(o.text));
  }
  node->set_enabled(o.enabled);
  if (o.kind == MenuKind::Check) node->set_checked(o.checked);
  node->set_accelerator(accelerator);
  node->set_icon(std::move(icon));
  if (Status s = node->insert(0, children); !s) return menu_error(s.error());
  // Only recorded here. The channel is made in commit(), once the whole call has succeeded.
  if (o.handler) handlers_.emplace_back(node, *o.handler);
  return node;
}

Result<std::vector<std::shared_ptr<MenuNode>>> MenuBuilder::resolve(std::vector<MenuItemPayload> items) {
  std::vector<std::shared_ptr<MenuNode>> out;
  for (auto& item : items) {
    if (auto* ref = std::get_if<ItemRef>(&item.value)) {
      // A whole menu cannot be an entry in another container, so a Menu reference is refused
      // before the lookup.
      if (ref->kind == MenuKind::Menu) return fail(kUnexpectedKind);
      auto node = lookup(ref->rid, ref->kind);
      if (!node) return fail(node.error());
      out.push_back(std::move(*node));
    } else {
      auto node = build(std::move(std::get<ItemOptions>(item.value)));
      if (!node) return fail(node.error());
      out.push_back(std::move(*node));
    }
  }
  return out;
}

void MenuBuilder::commit(MenuChannelMap& channels, const bridge::PageBridge& bridge) {
  // Each node keeps its channel alive through keep_handler, while the map holds it under the
  // node's id and the web view's label.
  for (auto& [node, id] : handlers_) {
    auto channel = std::make_shared<bridge::PageChannel>(id, bridge.channel_peer(app_, webview_));
    node->keep_handler(channel);
    channels.put(node->id(), channel, webview_->label());
  }
  handlers_.clear();
}

}  // namespace tavro::services::menu
