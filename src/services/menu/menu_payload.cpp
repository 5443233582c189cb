/*
 * Reads a page's JSON into ItemRef and ItemOptions. An entry of an "items" list is first tried as
 * a [rid, kind] pair, then as each object shape in turn, each reader returning nullopt on any
 * mismatch so the next shape gets a chance; a submenu's own "items" recurse through
 * read_item_payload. read_new_options reads every key as optional for a kind already known and
 * names the offending key in its failure.
 */
#include "services/menu/menu_payload.h"

#include <limits>

#include "bridge/arguments.h"
#include "bridge/json_text.h"

namespace tavro::services::menu {

namespace {

// Missing and null are the same for every optional key.
const Json* entry(const Json& object, const char* key) {
  // A key that is present with a null value is treated as absent.
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Readers of one optional key: true when absent or read; false when the value does not fit.
bool optional_text(const Json& o, const char* key, std::optional<std::string>& out) {
  const Json* v = entry(o, key);
  if (!v) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}
bool optional_bool(const Json& o, const char* key, bool& out) {
  const Json* v = entry(o, key);
  if (!v) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}
bool optional_handler(const Json& o, std::optional<bridge::CallbackId>& out) {
  const Json* v = entry(o, "handler");
  if (!v) return true;
  auto id = bridge::read_channel_value(*v);
  if (!id) return false;
  out = *id;
  return true;
}
bool optional_items(const Json& o, std::vector<MenuItemPayload>& out) {
  const Json* v = entry(o, "items");
  if (!v) return true;
  if (!v->is_array()) return false;
  for (const Json& item : *v) {
    auto payload = read_item_payload(item);
    if (!payload) return false;
    out.push_back(std::move(*payload));
  }
  return true;
}
bool required_text(const Json& o, std::string& out) {
  const Json* v = entry(o, "text");
  if (!v || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// The presence of "item" marks this shape; unlike the others, "text" is optional here.
std::optional<ItemOptions> as_predefined(const Json& o) {
  ItemOptions item{.kind = MenuKind::Predefined};
  const Json* which = entry(o, "item");
  if (!which) return std::nullopt;
  auto predefined = read_predefined(*which);
  std::optional<std::string> text;
  if (!predefined || !optional_text(o, "text", text)) return std::nullopt;
  item.predefined = std::move(*predefined);
  if (text) item.text = *text;
  return item;
}

// The keys every item shape shares: id, text, enabled.
bool common(const Json& o, ItemOptions& item) {
  // "text" is required for every shape but predefined: an object lacking it matches no shape and
  // the whole entry fails.
  return optional_text(o, "id", item.id) && required_text(o, item.text) && optional_bool(o, "enabled", item.enabled);
}

std::optional<ItemOptions> as_check(const Json& o) {
  ItemOptions item{.kind = MenuKind::Check};
  const Json* checked = entry(o, "checked");
  // A non-boolean "checked" rejects this shape only; {"text":"x","checked":"yes"} still reads as a
  // plain item, since later shapes ignore unknown keys.
  if (!checked || !checked->is_boolean()) return std::nullopt;
  item.checked = checked->get<bool>();
  if (!common(o, item) || !optional_text(o, "accelerator", item.accelerator) || !optional_handler(o, item.handler))
    return std::nullopt;
  return item;
}

std::optional<ItemOptions> as_icon(const Json& o) {
  ItemOptions item{.kind = MenuKind::Icon};
  const Json* icon = entry(o, "icon");
  if (!icon) return std::nullopt;
  auto value = read_menu_icon(*icon);
  if (!value) return std::nullopt;
  item.icon = std::move(*value);
  if (!common(o, item) || !optional_text(o, "accelerator", item.accelerator) || !optional_handler(o, item.handler))
    return std::nullopt;
  return item;
}

std::optional<ItemOptions> as_submenu(const Json& o) {
  ItemOptions item{.kind = MenuKind::Submenu};
  const Json* items = entry(o, "items");
  // The presence of "items" marks a submenu; its icon is optional and it takes no accelerator or
  // handler.
  if (!items || !common(o, item) || !optional_items(o, item.items)) return std::nullopt;
  if (const Json* icon = entry(o, "icon")) {
    auto value = read_menu_icon(*icon);
    if (!value) return std::nullopt;
    item.icon = std::move(*value);
  }
  return item;
}

// Tried last, so {"text":"Save"} reaches it after failing the predefined, check, icon and submenu
// shapes.
std::optional<ItemOptions> as_plain(const Json& o) {
  ItemOptions item{.kind = MenuKind::MenuItem};
  if (!common(o, item) || !optional_text(o, "accelerator", item.accelerator) || !optional_handler(o, item.handler))
    return std::nullopt;
  return item;
}

// Appends the key to an error, so E becomes "E at `id`".
std::string field_error(const char* key, const std::string& error) { return error + " at `" + key + "`"; }

}  // namespace

Result<ItemRef> read_item_ref(const Json& value) {
  // Exactly two elements: the resource id, then the kind name.
  if (!value.is_array() || value.size() != 2)
    return fail(bridge::type_mismatch("a tuple of size 2", value));
  auto rid = bridge::read_json<runtime::ResourceId>(value[0]);
  if (!rid) return fail(rid.error());
  auto kind = read_kind(value[1]);
  if (!kind) return fail(kind.error());
  return ItemRef{*rid, *kind};
}

Result<MenuItemPayload> read_item_payload(const Json& value) {
  // Tried before the object shapes; any value that is not an object and not a valid pair fails.
  if (auto ref = read_item_ref(value)) return MenuItemPayload{*ref};
  if (value.is_object()) {
    // Order decides overlaps: an object with both "checked" and "icon" reads as a check item and
    // its icon is ignored.
    for (auto shape : {as_predefined, as_check, as_icon, as_submenu, as_plain})
      if (auto item = shape(value)) return MenuItemPayload{std::move(*item)};
  }
  return fail("data did not match any variant of untagged enum MenuItemPayload");
}

Result<ItemOptions> read_new_options(MenuKind kind, const Json* options) {
  ItemOptions item{.kind = kind};
  // Missing options read as an empty object, so every field keeps its default.
  static const Json kEmpty = Json::object();
  const Json& o = options ? *options : kEmpty;
  if (!o.is_object()) return fail(bridge::type_mismatch("the menu item options", o));

  std::optional<std::string> text;
  // `o["id"]` is reached only when the key is present and not a string.
  if (!optional_text(o, "id", item.id)) return fail(field_error("id", bridge::type_mismatch("a string", o["id"])));
  if (!optional_text(o, "text", text)) return fail(field_error("text", bridge::type_mismatch("a string", o["text"])));
  if (text) item.text = *text;
  if (!optional_bool(o, "enabled", item.enabled))
    return fail(field_error("enabled", bridge::type_mismatch("a boolean", o["enabled"])));
  if (!optional_bool(o, "checked", item.checked))
    return fail(field_error("checked", bridge::type_mismatch("a boolean", o["checked"])));
  if (!optional_text(o, "accelerator", item.accelerator))
    return fail(field_error("accelerator", bridge::type_mismatch("a string", o["accelerator"])));
  // These keys are read whatever `kind` is.
  if (const Json* which = entry(o, "item")) {
    auto predefined = read_predefined(*which);
    if (!predefined) return fail(predefined.error());
    item.predefined = std::move(*predefined);
  }
  if (const Json* icon = entry(o, "icon")) {
    auto value = read_menu_icon(*icon);
    if (!value) return fail(value.error());
    item.icon = std::move(*value);
  }
  if (const Json* items = entry(o, "items")) {
    // Errors from inside an entry pass through without the "at `items`" suffix; only a non-array
    // "items" gets it.
    if (!items->is_array()) return fail(field_error("items", bridge::type_mismatch("a sequence", *items)));
    for (const Json& each : *items) {
      auto payload = read_item_payload(each);
      if (!payload) return fail(payload.error());
      item.items.push_back(std::move(*payload));
    }
  }
  return item;
}

}  // namespace tavro::services::menu
