#include "services/tray/tray_service.h"

#include <algorithm>

#include "bridge/arguments.h"
#include "bridge/page_channel.h"
#include "runtime/app.h"
#include "services/command_table.h"
#include "runtime/main_thread.h"
#include "runtime/serial_queue.h"
#include "services/image/icon_pictures.h"
#include "services/image/image_pixbuf.h"
#include "services/image/image_value.h"
#include "services/menu/menu_builder.h"
#include "services/menu/menu_payload.h"
#include "services/tray/tray_registry.h"

namespace tavro::services {

using namespace tray;
using runtime::CommandCall;
using runtime::ResourceId;

namespace {

// What the service keeps between calls: the bridge for the icons' handler channels, and the
// icons by the id the page knows them by.
struct Trays {
  explicit Trays(std::shared_ptr<bridge::PageBridge> b) : bridge(std::move(b)) {}
  std::shared_ptr<bridge::PageBridge> bridge;
  TrayRegistry registry;
  runtime::SerialQueues queues;  // one, for the order of calls
};

struct TrayOptions {
  std::optional<std::string> id, tooltip, title, temp_dir;
  std::optional<ImageValue> icon;
  std::optional<menu::ItemRef> menu;
};

// Missing and null read alike; the failure names the key.
template <class T, class Reader>
Status optional_key(const Json& object, const char* key, std::optional<T>& out, Reader&& reader) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  auto value = reader(*it);
  if (!value) return fail(value.error());
  out = std::move(*value);
  return {};
}

Result<TrayOptions> read_tray_options(const Json& value) {
  if (!value.is_object()) return fail(bridge::type_mismatch("the tray icon options", value));
  TrayOptions o;
  auto text = bridge::read_json<std::string>;
  auto flag = bridge::read_json<bool>;
  std::optional<bool> unused;
  for (Status s : {optional_key(value, "id", o.id, text), optional_key(value, "icon", o.icon, read_image_value),
                   optional_key(value, "menu", o.menu, menu::read_item_ref),
                   optional_key(value, "tooltip", o.tooltip, text), optional_key(value, "title", o.title, text),
                   optional_key(value, "tempDirPath", o.temp_dir, text),
                   // Read for their types only: they mean nothing on this desktop.
                   optional_key(value, "iconAsTemplate", unused, flag),
                   optional_key(value, "menuOnLeftClick", unused, flag),
                   optional_key(value, "showMenuOnLeftClick", unused, flag)})
    if (!s) return fail(s.error());
  return o;
}

// Runs `op` on the main thread, where the icons live, and waits for it.
template <class Op>
Result<Json> on_main(Op&& op) {
  auto done = runtime::call_on_main(std::forward<Op>(op));
  if (!done) return fail(done.error());
  return std::move(*done);
}

// The picture file for `value`, made here on the worker: read or looked up (images the
// page made live in its web view's table, as for window and menu icons), scaled, encoded
// and written into `folder`.
Result<std::shared_ptr<const IconFile>> picture_file(CommandCall& call, ImageValue value,
                                                     const std::optional<std::string>& folder) {
  auto picture = load_icon_picture(std::move(value), *runtime::webview_resources(call.app, *call.webview), kTrayIconSide);
  if (!picture) return fail(picture.error());
  return IconFile::write(picture->get(), folder);
}

Status attach_menu(CommandCall& call, TrayIcon& icon, const std::optional<menu::ItemRef>& ref) {
  if (!ref) return icon.set_menu(nullptr, "");
  if (!menu::is_container(ref->kind)) return fail(menu::kUnexpectedKind);
  auto node = menu::MenuBuilder(call.app, call.webview).lookup(ref->rid, ref->kind);
  if (!node) return fail(node.error());
  if (Status s = icon.set_menu(*node, call.webview->window_label()); !s) return menu::menu_error(s.error());
  return {};
}

Result<std::shared_ptr<TrayIcon>> tray_of(CommandCall& call) {
  auto rid = bridge::read_argument<ResourceId>(call, "rid");
  if (!rid) return fail(rid.error());
  return runtime::app_resources(call.app)->get<TrayIcon>(*rid);
}

Result<Json> new_tray(Trays& trays, CommandCall& call) {
  auto options = bridge::read_optional_argument_with<TrayOptions>(call, "options", read_tray_options);
  if (!options) return fail(options.error());
  std::optional<bridge::CallbackId> handler;
  if (auto entry = bridge::argument_entry(call, "handler", false); !entry) {
    return fail(entry.error());
  } else if (*entry) {
    auto id = bridge::read_channel_argument(call, "handler");
    if (!id) return fail(id.error());
    handler = *id;
  }
  TrayOptions o = options->value_or(TrayOptions{});
  std::shared_ptr<const IconFile> picture;
  if (o.icon) {
    auto written = picture_file(call, std::move(*o.icon), o.temp_dir);
    if (!written) return fail(written.error());
    picture = std::move(*written);
  }
  std::shared_ptr<TrayIcon> icon;
  Result<Json> made = on_main([&]() -> Result<Json> {
    auto api = load_appindicator();
    if (!api) return fail(api.error());
    icon = std::make_shared<TrayIcon>(**api, o.id ? *o.id : menu::generated_menu_id());
    icon->set_temp_dir(o.temp_dir);
    // Nothing was shown before: the file handed back is null.
    (void)icon->show_picture(std::move(picture));
    if (Status s = attach_menu(call, *icon, o.menu); !s) return fail(s.error());
    if (o.tooltip) icon->set_tooltip(o.tooltip);
    if (o.title) icon->set_title(o.title);
    return Json(nullptr);
  });
  // A refused icon goes when this returns: its file here, its toolkit part on the main
  // thread (TrayIcon's own rule).
  if (!made) return fail(made.error());
  // The library tells of no pointer activity, so the handler channel carries no message;
  // holding it keeps the page's callback until the icon goes.
  if (handler) {
    auto peer = trays.bridge->channel_peer(call.app, call.webview);
    icon->keep_handler(std::make_shared<bridge::PageChannel>(*handler, std::move(peer)));
  }
  ResourceId rid = runtime::app_resources(call.app)->add(icon);
  trays.registry.put(icon->id(), rid, icon);
  return Json::array({rid, icon->id()});
}

Result<Json> get_by_id(Trays& trays, CommandCall& call) {
  auto id = bridge::read_argument<std::string>(call, "id");
  if (!id) return fail(id.error());
  auto rid = trays.registry.find(*id, *runtime::app_resources(call.app));
  return rid ? Json(*rid) : Json(nullptr);
}

Result<Json> remove_by_id(Trays& trays, CommandCall& call) {
  auto id = bridge::read_argument<std::string>(call, "id");
  if (!id) return fail(id.error());
  auto table = runtime::app_resources(call.app);
  auto rid = trays.registry.find(*id, *table);
  if (!rid) return fail("Can't find a tray associated with this id: " + *id);
  trays.registry.forget(*id);
  (void)table->close(*rid);
  return Json(nullptr);
}

// "rid", "icon", then "asTemplate" when asked for: it means nothing on this desktop.
Result<Json> change_icon(CommandCall& call, bool with_template_flag) {
  auto icon = tray_of(call);
  if (!icon) return fail(icon.error());
  auto value = bridge::read_optional_argument_with<ImageValue>(call, "icon", read_image_value);
  if (!value) return fail(value.error());
  if (with_template_flag)
    if (auto flag = bridge::read_argument<bool>(call, "as_template"); !flag) return fail(flag.error());
  std::shared_ptr<const IconFile> picture;
  if (*value) {
    auto written = picture_file(call, std::move(**value), (*icon)->temp_dir());
    if (!written) return fail(written.error());
    picture = std::move(*written);
  }
  std::shared_ptr<const IconFile> replaced;
  return on_main([&] {
    replaced = (*icon)->show_picture(std::move(picture));
    return Result<Json>(Json(nullptr));
  });
}

Result<Json> set_icon(Trays&, CommandCall& call) { return change_icon(call, false); }
Result<Json> set_icon_with_as_template(Trays&, CommandCall& call) { return change_icon(call, true); }

Result<Json> set_menu(Trays&, CommandCall& call) {
  auto icon = tray_of(call);
  if (!icon) return fail(icon.error());
  auto ref = bridge::read_optional_argument_with<menu::ItemRef>(call, "menu", menu::read_item_ref);
  if (!ref) return fail(ref.error());
  return on_main([&]() -> Result<Json> {
    if (Status s = attach_menu(call, **icon, *ref); !s) return fail(s.error());
    return Json(nullptr);
  });
}

template <void (TrayIcon::*Setter)(const std::optional<std::string>&)>
Result<Json> set_text(CommandCall& call, const char* key) {
  auto icon = tray_of(call);
  if (!icon) return fail(icon.error());
  auto text = bridge::read_optional_argument<std::string>(call, key);
  if (!text) return fail(text.error());
  return on_main([&] {
    ((**icon).*Setter)(*text);
    return Result<Json>(Json(nullptr));
  });
}

Result<Json> set_tooltip(Trays&, CommandCall& call) { return set_text<&TrayIcon::set_tooltip>(call, "tooltip"); }
Result<Json> set_title(Trays&, CommandCall& call) { return set_text<&TrayIcon::set_title>(call, "title"); }

Result<Json> set_visible(Trays&, CommandCall& call) {
  auto icon = tray_of(call);
  if (!icon) return fail(icon.error());
  auto visible = bridge::read_argument<bool>(call, "visible");
  if (!visible) return fail(visible.error());
  return on_main([&] {
    (*icon)->set_visible(*visible);
    return Result<Json>(Json(nullptr));
  });
}

Result<Json> set_temp_dir_path(Trays&, CommandCall& call) {
  auto icon = tray_of(call);
  if (!icon) return fail(icon.error());
  auto path = bridge::read_optional_argument<std::string>(call, "path");
  if (!path) return fail(path.error());
  (*icon)->set_temp_dir(*path);
  // The picture shown moves there.
  auto shown = (*icon)->picture();
  if (!shown) return Json(nullptr);
  auto moved = shown->copy_to(*path);
  if (!moved) return fail(moved.error());
  std::shared_ptr<const IconFile> replaced;
  return on_main([&] {
    replaced = (*icon)->show_picture(std::move(*moved));
    return Result<Json>(Json(nullptr));
  });
}

// No counterpart on this desktop beyond the checks.
template <const char* Key>
Result<Json> flag_only(Trays&, CommandCall& call) {
  auto icon = tray_of(call);
  if (!icon) return fail(icon.error());
  auto flag = bridge::read_argument<bool>(call, Key);
  if (!flag) return fail(flag.error());
  return Json(nullptr);
}
constexpr char kAsTemplate[] = "as_template";
constexpr char kOnLeft[] = "on_left";

const StateCommand<Trays> kCommands[] = {
    {"new", new_tray},
    {"get_by_id", get_by_id},
    {"remove_by_id", remove_by_id},
    {"set_icon", set_icon},
    {"set_menu", set_menu},
    {"set_tooltip", set_tooltip},
    {"set_title", set_title},
    {"set_visible", set_visible},
    {"set_temp_dir_path", set_temp_dir_path},
    {"set_icon_with_as_template", set_icon_with_as_template},
    {"set_icon_as_template", flag_only<kAsTemplate>},
    {"set_show_menu_on_left_click", flag_only<kOnLeft>},
};

// Every command runs on a worker, in the order the calls came: picture files are read,
// decoded, scaled, encoded and written there, and only the steps that touch an icon hop
// to the main thread, where the icons live.
bool handle(const std::shared_ptr<Trays>& trays, CommandCall& call) {
  auto command = std::find_if(std::begin(kCommands), std::end(kCommands), [&](auto& c) { return c.name == call.command; });
  if (command == std::end(kCommands)) return false;
  auto queue = trays->queues.for_label(call.app.workers(), "tray");
  bridge::run_in_order(*queue, call, [trays, run = command->run](CommandCall& c) { bridge::answer(c, run(*trays, c)); });
  return true;
}

}  // namespace

runtime::Service make_tray_service(std::shared_ptr<bridge::PageBridge> bridge) {
  auto trays = std::make_shared<Trays>(std::move(bridge));
  return runtime::Service{.name = "tray", .on_command = [trays](CommandCall& call) { return handle(trays, call); }};
}

}  // namespace tavro::services
