#pragma once
// The six kinds of menu objects a page names in "kind" and in item references.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tavro::services::menu {

enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> kind_from_name(std::string_view name);

// A JSON string naming a kind; other strings fail with the list of the six.
Result<MenuKind> read_kind(const Json& value);

// Children can be added to these two only.
inline bool is_container(MenuKind kind) { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }

}  // namespace tavro::services::menu
