/*
 * Implements the "menu" service's commands. `handle` looks each command name up in `kCommands` and
 * runs it against the shared `Menus` state. Each command reads its arguments from the call and
 * finds its node in the calling web view's resource table through `MenuBuilder` by "rid" and
 * "kind". It then acts on the node and answers with JSON, often a fresh [rid, id] reference.
 * Commands that build items commit their handler channels into `Menus::channels` only after
 * building and inserting succeed. Per-page serial queues keep each page's calls in order and
 * prepare image icons off the main thread first.
 */
#include "services/menu/menu_service.h"

#include <algorithm>

#include "bridge/arguments.h"
#include "context/product.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "runtime/serial_queue.h"
#include "runtime/window.h"
#include "services/command_table.h"
#include "services/image/icon_pictures.h"
#include "services/image/image_pixbuf.h"
#include "services/menu/menu_actions.h"
#include "services/menu/menu_bars.h"
#include "services/menu/menu_builder.h"
#include "services/menu/menu_channels.h"
#include "services/menu/menu_popup.h"

namespace tavro::services {

using namespace menu;
using runtime::CommandCall;
using runtime::ResourceId;

namespace {

using Node = std::shared_ptr<MenuNode>;

// What the service keeps between calls: the menu bars shown, and which page channel hears
// which item.
struct Menus {
  // The bridge that `MenuBuilder::commit` registers page channels through.
  std::shared_ptr<bridge::PageBridge> bridge;
  MenuBars bars;
  MenuChannelMap channels;
  // Hears the activations of every menu this service builds, tray icons' menus included.
  std::shared_ptr<const ActivationHandler> on_activate;
  runtime::SerialQueues queues;  // one per page, for the order of its calls
};
using MenuCommand = Result<Json> (*)(Menus&, CommandCall&);

// Stops at the first item that fails to read and returns its error. An empty array gives an empty
// list.
Result<std::vector<MenuItemPayload>> read_items(const Json& value) {
  if (!value.is_array()) return fail(bridge::type_mismatch("a sequence", value));
  std::vector<MenuItemPayload> items;
  for (const Json& each : value) {
    auto item = read_item_payload(each);
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// An optional channel argument: absent is none, anything else reads as a channel.
Result<std::optional<bridge::CallbackId>> read_handler(CommandCall& call) {
  auto entry = bridge::argument_entry(call, "handler", false);
  if (!entry) return fail(entry.error());
  // A missing entry is not an error: the result holds no channel.
  if (!*entry) return std::optional<bridge::CallbackId>();
  auto id = bridge::read_channel_argument(call, "handler");
  if (!id) return fail(id.error());
  return std::optional<bridge::CallbackId>(*id);
}

// "rid" and "kind" of the object a command works on; kinds outside `allowed` are refused
// before the table is asked.
Result<Node> target(CommandCall& call, std::initializer_list<MenuKind> allowed) {
  auto rid = bridge::read_argument<ResourceId>(call, "rid");
  if (!rid) return fail(rid.error());
  auto kind = bridge::read_argument_with<MenuKind>(call, "kind", read_kind);
  if (!kind) return fail(kind.error());
  // The kind is checked against `allowed` before the lookup, so a wrong kind fails with
  // `kUnexpectedKind` even when the rid exists.
  if (std::find(allowed.begin(), allowed.end(), *kind) == allowed.end()) return fail(kUnexpectedKind);
  return MenuBuilder(call.app, call.webview).lookup(*rid, *kind);
}

// Only "rid", of one kind.
Result<Node> target_of(CommandCall& call, MenuKind kind) {
  auto rid = bridge::read_argument<ResourceId>(call, "rid");
  if (!rid) return fail(rid.error());
  return MenuBuilder(call.app, call.webview).lookup(*rid, kind);
}

// Allowed-kind lists for `target`. For example, `set_text` accepts a Submenu but not a Menu, and
// only Icon and Submenu items take icons.
constexpr auto kContainers = {MenuKind::Menu, MenuKind::Submenu};
constexpr auto kLabelled = {MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu, MenuKind::Check,
                            MenuKind::Icon};
constexpr auto kSwitchable = {MenuKind::MenuItem, MenuKind::Submenu, MenuKind::Check, MenuKind::Icon};
constexpr auto kWithKeys = {MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon};
constexpr auto kWithIcons = {MenuKind::Icon, MenuKind::Submenu};

// A new reference in the calling web view's table: [rid, id].
Json reference(CommandCall& call, const Node& node) {
  // The answer's shape is [rid, id], with the rid newly added to the calling web view's resources.
  auto rid = runtime::webview_resources(call.app, *call.webview)->add(node);
  return Json::array({rid, node->id()});
}
Json reference_with_kind(CommandCall& call, const Node& node) {
  // Extends the reference to [rid, id, kind name] for answers where the page must learn what kind
  // it received.
  Json ref = reference(call, node);
  ref.push_back(kind_name(node->kind()));
  return ref;
}

Result<Json> new_object(Menus& menus, CommandCall& call) {
  auto kind = bridge::read_argument_with<MenuKind>(call, "kind", read_kind);
  if (!kind) return fail(kind.error());
  // Options are optional here; `read_new_options` decides per kind what a missing entry means.
  auto options_entry = bridge::argument_entry(call, "options", false);
  if (!options_entry) return fail(options_entry.error());
  auto options = read_new_options(*kind, *options_entry);
  if (!options) return fail(bridge::invalid_args("options", call.command, options.error()));
  auto handler = read_handler(call);
  if (!handler) return fail(handler.error());
  // A "handler" argument replaces any handler given inside the options.
  if (*handler) options->handler = **handler;
  // Predefined items cannot be built without knowing which built-in they are, so this case is
  // refused before the builder runs.
  if (*kind == MenuKind::Predefined && !options->predefined)
    return fail("the `item` option is required for a `Predefined` menu item");

  MenuBuilder builder(call.app, call.webview, menus.on_activate);
  auto node = builder.build(std::move(*options));
  if (!node) return fail(node.error());
  // Only reached after a successful build, so a failed build registers no channels.
  builder.commit(menus.channels, *menus.bridge);
  return reference(call, *node);
}

// Builds a menu with Edit, Window and Help submenus of built-in items. The About item carries the
// product name and version, so its default label reads "About " plus the product name.
Result<Json> create_default(Menus& menus, CommandCall& call) {
  auto predefined = [](Predefined which) {
    ItemOptions o{.kind = MenuKind::Predefined, .predefined = PredefinedItem{which, {}}};
    return MenuItemPayload{std::move(o)};
  };
  auto submenu = [](std::string text, std::optional<std::string> id, std::vector<MenuItemPayload> items) {
    return MenuItemPayload{ItemOptions{.kind = MenuKind::Submenu, .id = std::move(id), .text = std::move(text),
                                       .items = std::move(items)}};
  };
  AboutRecord about;
  about.name = std::string(context::kProductName);
  about.version = std::string(context::kProductVersion);
  ItemOptions menu{.kind = MenuKind::Menu};
  menu.items.push_back(submenu("Edit", std::nullopt,
                               {predefined(Predefined::Undo), predefined(Predefined::Redo),
                                predefined(Predefined::Separator), predefined(Predefined::Cut),
                                predefined(Predefined::Copy), predefined(Predefined::Paste),
                                predefined(Predefined::SelectAll)}));
  // The fixed ids let `get` on this menu find the Window and Help submenus among its children.
  menu.items.push_back(submenu("Window", "__bridge_window_menu__",
                               {predefined(Predefined::Minimize), predefined(Predefined::Maximize),
                                predefined(Predefined::CloseWindow)}));
  MenuItemPayload about_item = predefined(Predefined::About);
  // The `predefined` lambda always sets `predefined`, so dereferencing it here is valid.
  std::get<ItemOptions>(about_item.value).predefined->about = std::move(about);
  menu.items.push_back(submenu("Help", "__bridge_help_menu__", {std::move(about_item)}));

  MenuBuilder builder(call.app, call.webview, menus.on_activate);
  auto node = builder.build(std::move(menu));
  if (!node) return fail(node.error());
  return reference(call, *node);
}

// Position rule: `fixed_position` if given, otherwise the current child count, so a menu with 3
// children appends at 3 and prepends at 0. For the "insert" command, the "position" argument
// overrides both.
Result<Json> add_items(Menus& menus, CommandCall& call, std::optional<size_t> fixed_position) {
  auto menu = target(call, kContainers);
  if (!menu) return fail(menu.error());
  auto items = bridge::read_argument_with<std::vector<MenuItemPayload>>(call, "items", read_items);
  if (!items) return fail(items.error());
  size_t position = fixed_position.value_or((*menu)->children().size());
  if (call.command == "insert") {
    auto at = bridge::read_argument<size_t>(call, "position");
    if (!at) return fail(at.error());
    position = *at;
  }
  MenuBuilder builder(call.app, call.webview, menus.on_activate);
  auto nodes = builder.resolve(std::move(*items));
  if (!nodes) return fail(nodes.error());
  // Insert failures go through `menu_error`. The commit comes after, so refused items leave no
  // channels behind.
  if (Status s = (*menu)->insert(position, *nodes); !s) return menu_error(s.error());
  builder.commit(menus.channels, *menus.bridge);
  return Json(nullptr);
}

Result<Json> append(Menus& menus, CommandCall& call) { return add_items(menus, call, std::nullopt); }
Result<Json> prepend(Menus& menus, CommandCall& call) { return add_items(menus, call, 0); }
Result<Json> insert(Menus& menus, CommandCall& call) { return add_items(menus, call, std::nullopt); }

Result<Json> remove(Menus&, CommandCall& call) {
  auto menu = target(call, kContainers);
  if (!menu) return fail(menu.error());
  auto ref = bridge::read_argument_with<ItemRef>(call, "item", read_item_ref);
  if (!ref) return fail(ref.error());
  auto item = MenuBuilder(call.app, call.webview).lookup(ref->rid, ref->kind);
  if (!item) return fail(item.error());
  if (Status s = (*menu)->remove(**item); !s) return menu_error(s.error());
  return Json(nullptr);
}

Result<Json> remove_at(Menus&, CommandCall& call) {
  auto menu = target(call, kContainers);
  if (!menu) return fail(menu.error());
  auto position = bridge::read_argument<size_t>(call, "position");
  if (!position) return fail(position.error());
  // When `remove_at` gives no node, the page gets null rather than an error.
  auto removed = (*menu)->remove_at(*position);
  if (!removed) return Json(nullptr);
  return reference_with_kind(call, removed);
}

Result<Json> items(Menus&, CommandCall& call) {
  auto menu = target(call, kContainers);
  if (!menu) return fail(menu.error());
  Json out = Json::array();
  // Each child gets a new reference with its kind, in child order.
  for (const auto& child : (*menu)->children()) out.push_back(reference_with_kind(call, child));
  return out;
}

Result<Json> get(Menus&, CommandCall& call) {
  auto menu = target(call, kContainers);
  if (!menu) return fail(menu.error());
  auto id = bridge::read_argument<std::string>(call, "id");
  if (!id) return fail(id.error());
  // Only direct children are searched, and the first with a matching id wins. No match answers
  // null.
  for (const auto& child : (*menu)->children())
    if (child->id() == *id) return reference_with_kind(call, child);
  return Json(nullptr);
}

Result<Json> text(Menus&, CommandCall& call) {
  auto item = target(call, kLabelled);
  if (!item) return fail(item.error());
  return Json((*item)->text());
}

Result<Json> set_text(Menus&, CommandCall& call) {
  auto item = target(call, kLabelled);
  if (!item) return fail(item.error());
  auto text = bridge::read_argument<std::string>(call, "text");
  if (!text) return fail(text.error());
  (*item)->set_text(std::move(*text));
  return Json(nullptr);
}

Result<Json> is_enabled(Menus&, CommandCall& call) {
  auto item = target(call, kSwitchable);
  if (!item) return fail(item.error());
  return Json((*item)->enabled());
}

Result<Json> set_enabled(Menus&, CommandCall& call) {
  auto item = target(call, kSwitchable);
  if (!item) return fail(item.error());
  auto enabled = bridge::read_argument<bool>(call, "enabled");
  if (!enabled) return fail(enabled.error());
  (*item)->set_enabled(*enabled);
  return Json(nullptr);
}

Result<Json> set_accelerator(Menus&, CommandCall& call) {
  auto item = target(call, kWithKeys);
  if (!item) return fail(item.error());
  // A null or absent accelerator clears it; a string that fails to parse is an error.
  auto text = bridge::read_optional_argument<std::string>(call, "accelerator");
  if (!text) return fail(text.error());
  std::optional<Accelerator> accelerator;
  if (*text) {
    auto parsed = parse_accelerator(**text);
    if (!parsed) return menu_error(parsed.error());
    accelerator = *parsed;
  }
  (*item)->set_accelerator(accelerator);
  return Json(nullptr);
}

Result<Json> set_icon(Menus&, CommandCall& call) {
  auto item = target(call, kWithIcons);
  if (!item) return fail(item.error());
  auto value = bridge::read_optional_argument_with<MenuIconValue>(call, "icon", read_menu_icon);
  if (!value) return fail(value.error());
  // Stays default-constructed when no icon is given, so `set_icon` clears the current one.
  ItemIcon icon;
  if (*value) {
    auto loaded = MenuBuilder(call.app, call.webview).load_icon(std::move(**value));
    if (!loaded) return fail(loaded.error());
    icon = std::move(*loaded);
  }
  (*item)->set_icon(std::move(icon));
  return Json(nullptr);
}

Result<Json> is_checked(Menus&, CommandCall& call) {
  auto item = target_of(call, MenuKind::Check);
  if (!item) return fail(item.error());
  return Json((*item)->checked());
}

Result<Json> set_checked(Menus&, CommandCall& call) {
  auto item = target_of(call, MenuKind::Check);
  if (!item) return fail(item.error());
  auto checked = bridge::read_argument<bool>(call, "checked");
  if (!checked) return fail(checked.error());
  (*item)->set_checked(*checked);
  return Json(nullptr);
}

// Nothing to do on this desktop beyond the rid check.
Result<Json> nsapp_menu(Menus&, CommandCall& call) {
  auto item = target_of(call, MenuKind::Submenu);
  if (!item) return fail(item.error());
  return Json(nullptr);
}

// The window a command names in "window", the caller's own by default.
Result<std::shared_ptr<runtime::Window>> window_argument(CommandCall& call) {
  // An absent "window" falls back to the calling web view's window label.
  auto label = bridge::read_optional_argument<std::string>(call, "window");
  if (!label) return fail(label.error());
  auto window = call.app.window(label->value_or(call.webview->window_label()));
  if (!window) return fail("window not found");
  return window;
}

Result<Json> set_as_window_menu(Menus& menus, CommandCall& call) {
  auto menu = target_of(call, MenuKind::Menu);
  if (!menu) return fail(menu.error());
  auto window = window_argument(call);
  if (!window) return fail(window.error());
  // The menu bar it replaces is returned to the page as a new reference, or null if there was
  // none.
  auto previous = menus.bars.set_window_menu(**window, *menu);
  if (!previous) return fail(previous.error());
  return *previous ? reference(call, *previous) : Json(nullptr);
}

Result<Json> set_as_app_menu(Menus& menus, CommandCall& call) {
  auto menu = target_of(call, MenuKind::Menu);
  if (!menu) return fail(menu.error());
  auto previous = menus.bars.set_app_menu(call.app, *menu);
  if (!previous) return fail(previous.error());
  return *previous ? reference(call, *previous) : Json(nullptr);
}

Result<Json> popup(Menus&, CommandCall& call) {
  auto menu = target(call, kContainers);
  if (!menu) return fail(menu.error());
  auto window = window_argument(call);
  if (!window) return fail(window.error());
  auto at = bridge::read_optional_argument_with<PopupPosition>(call, "at", read_popup_position);
  if (!at) return fail(at.error());
  // The last web view found in the window with a WebKit widget is used. If none is found,
  // `content` stays null and positions are measured from the window.
  GtkWidget* content = nullptr;
  for (const auto& view : call.app.webviews())
    if (view->window_label() == (*window)->label() && view->webkit()) content = GTK_WIDGET(view->webkit());
  if (Status s = show_popup(**window, content, *menu, *at); !s) return menu_error(s.error());
  return Json(nullptr);
}

// Looked up by exact name with a linear search in `handle`. Both names ending in "_for_nsapp" map
// to the same no-op after the rid check.
const StateCommand<Menus> kCommands[] = {
    {"new", new_object},
    {"create_default", create_default},
    {"append", append},
    {"prepend", prepend},
    {"insert", insert},
    {"remove", remove},
    {"remove_at", remove_at},
    {"items", items},
    {"get", get},
    {"text", text},
    {"set_text", set_text},
    {"is_enabled", is_enabled},
    {"set_enabled", set_enabled},
    {"set_accelerator", set_accelerator},
    {"set_icon", set_icon},
    {"is_checked", is_checked},
    {"set_checked", set_checked},
    {"set_as_windows_menu_for_nsapp", nsapp_menu},
    {"set_as_help_menu_for_nsapp", nsapp_menu},
    {"popup", popup},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_window_menu", set_as_window_menu},
};

// The icons a call gives as images (files, bytes, pixels or image ids), to be made on a
// worker before it runs; null when it gives none.
std::shared_ptr<PreparedIcons> icons_to_prepare(const CommandCall& call) {
  // Only JSON bodies are scanned for icons.
  if (!std::holds_alternative<Json>(call.body)) return nullptr;
  auto icons = std::make_shared<PreparedIcons>(PreparedIcons::collect(std::get<Json>(call.body), [](const Json& v) {
    // Any non-string value, and any string that is not a native icon theme name, is collected as
    // an image to prepare.
    return !v.is_string() || !native_icon_theme_name(v.get_ref<const std::string&>());
  }));
  // Null on an empty set, so `handle` can take its immediate path.
  return icons->empty() ? nullptr : icons;
}

// A page's commands run on the main thread in the order they came. One with nothing ahead
// of it and no icon to make runs at once; any other waits its turn on the page's queue,
// makes its icons there, and then hops to the main thread.
bool handle(const std::shared_ptr<Menus>& menus, CommandCall& call) {
  auto found = std::find_if(std::begin(kCommands), std::end(kCommands), [&](auto& c) { return c.name == call.command; });
  if (found == std::end(kCommands)) return false;
  MenuCommand command = found->run;
  auto icons = icons_to_prepare(call);
  // One queue per web view label, so calls from one page stay in order while different pages do
  // not wait on each other.
  auto queue = menus->queues.for_label(call.app.workers(), call.webview->label());
  // The immediate path needs all of: no icons to make, the call already on the main thread, and an
  // idle queue. If `run_now_if_idle` declines, the call falls through to the queued path.
  if (!icons && runtime::on_main_thread() &&
      queue->run_now_if_idle([&] { bridge::answer(call, command(*menus, call)); }))
    return true;
  bridge::run_in_order(*queue, call, [menus, icons, command](CommandCall& c) {
    // Icons are made on the queue's worker at `kMenuIconSide` before the hop to the main thread,
    // so the command finds them ready.
    if (icons) icons->prepare(*runtime::webview_resources(c.app, *c.webview), kMenuIconSide);
    auto ran = runtime::call_on_main([&] {
      // Makes the prepared icons available for the duration of this command.
      UsePreparedIcons use(icons.get());
      return command(*menus, c);
    });
    // `call_on_main` gives nothing once the event loop has ended, so the call is rejected instead
    // of answered.
    if (!ran) return c.responder->reject("the event loop has ended");
    bridge::answer(c, std::move(*ran));
  });
  return true;
}

}  // namespace

runtime::Service make_menu_service(std::shared_ptr<bridge::PageBridge> bridge) {
  // One `Menus` object is shared by setup, the activation handler and every command.
  auto menus = std::make_shared<Menus>();
  menus->bridge = std::move(bridge);
  return runtime::Service{
      .name = "menu",
      .setup = [menus](runtime::App& app) -> Status {
        // A window that opens after the application-wide menu was set shows it too.
        app.on_webview([&app, menus](runtime::WebView& view) {
          if (auto window = app.window(view.window_label())) menus->bars.window_opened(*window);
        });
        // Activations of the menus pages make: built-in items act, and the page that made
        // the item hears of it. Weak: the handler lives in the menus it serves.
        menus->on_activate = std::make_shared<const ActivationHandler>(
            [&app, weak = std::weak_ptr<Menus>(menus)](MenuNode& item, const std::string& window_label) {
              // A built-in item both runs its action and notifies the page, in that order.
              if (item.predefined()) run_predefined_action(app, item, window_label);
              // Does nothing if the service's state is already gone. Otherwise the owning page's
              // channel for the item's id is told of the activation.
              if (auto menus = weak.lock()) menus->channels.deliver(item.id(), item.owner());
            });
        return {};
      },
      .on_command = [menus](CommandCall& call) { return handle(menus, call); },
  };
}

}  // namespace tavro::services
