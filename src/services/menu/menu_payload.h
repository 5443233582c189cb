#pragma once
// What a page hands to `new` and in "items" lists: options for a new menu object, or a
// reference to one it already holds.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/wire_values.h"
#include "runtime/resource_table.h"
#include "services/menu/menu_icon.h"
#include "services/menu/menu_kind.h"
#include "services/menu/predefined.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services::menu {

struct MenuItemPayload;

struct ItemOptions {
  MenuKind kind = MenuKind::MenuItem;
  std::optional<std::string> id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<PredefinedItem> predefined;
  std::optional<MenuIconValue> icon;
  std::vector<MenuItemPayload> items;
  std::optional<bridge::CallbackId> handler;
};

// [rid, kind] of an object the page already holds.
struct ItemRef {
  runtime::ResourceId rid = 0;
  MenuKind kind = MenuKind::MenuItem;
};

struct MenuItemPayload {
  std::variant<ItemRef, ItemOptions> value;
};

// [rid, kind]; the failure describes the mismatch.
Result<ItemRef> read_item_ref(const Json& value);

// The shapes in order: reference, predefined, check, icon, submenu, plain; the first that
// fits wins and unknown keys are ignored. None: the untagged-enum text.
Result<MenuItemPayload> read_item_payload(const Json& value);

// The options of `new` for `kind`, every key optional.
Result<ItemOptions> read_new_options(MenuKind kind, const Json* options);

}  // namespace tavro::services::menu
