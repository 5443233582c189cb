/*
 * Maps each MenuKind to the name a page uses for it and back through one shared table, and reads a
 * kind from JSON, failing on non-strings and on unknown names with the list of all six.
 */
#include "services/menu/menu_kind.h"

#include <array>
#include <utility>

#include "bridge/json_text.h"

namespace tavro::services::menu {

namespace {

constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKinds{{
    {MenuKind::Menu, "Menu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Predefined, "Predefined"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
}};

}  // namespace

std::string_view kind_name(MenuKind kind) {
  for (auto [k, name] : kKinds)
    if (k == kind) return name;
  // An enum value missing from kKinds yields an empty view.
  return {};
}

std::optional<MenuKind> kind_from_name(std::string_view name) {
  for (auto [k, n] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

Result<MenuKind> read_kind(const Json& value) {
  if (!value.is_string()) return fail(bridge::type_mismatch("a menu kind", value));
  auto text = value.get<std::string>();
  if (auto kind = kind_from_name(text)) return *kind;
  return fail("unknown variant `" + text +
              "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`");
}

}  // namespace tavro::services::menu
