#pragma once
// The "icon" of menu items: a native icon by name, drawn from the desktop's icon theme, or
// any image value the image commands take.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "services/image/image_value.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services::menu {

struct NativeIcon {
  std::string theme_name;  // the freedesktop icon name it is drawn with
};
using MenuIconValue = std::variant<NativeIcon, ImageValue>;

// The theme icon standing in for a native icon name; nullopt for other names.
std::optional<std::string_view> native_icon_theme_name(std::string_view name);

// A native name first (those names are never read as file paths), then an image value.
// Anything else: "data did not match any variant of untagged enum MenuIconValue".
Result<MenuIconValue> read_menu_icon(const Json& value);

}  // namespace tavro::services::menu
