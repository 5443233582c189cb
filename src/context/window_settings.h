#pragma once
// The settings of one window and its web view, with their JSON form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/json.h"
#include "support/result.h"
#include "support/url.h"

namespace tavro::context {

// Where the web view starts: a built-in page, an http(s) address, or another scheme's.
struct AppPagePath {
  std::string path;
};
struct ExternalAddress {
  support::Url url;
};
struct CustomSchemeAddress {
  support::Url url;
};
using WindowAddress = std::variant<AppPagePath, ExternalAddress, CustomSchemeAddress>;

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct Position {
  double x = 0, y = 0;
};
struct OverflowMargin {
  double width = 0, height = 0;
};
// Overflow prevention switched on or off, or on with a margin.
struct PreventOverflow {
  bool enabled = false;
  std::optional<OverflowMargin> margin;
};
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

inline constexpr std::string_view kDefaultWindowTitle = "Window";

struct WindowSettings {
  std::string label = "main";
  bool create = true;
  WindowAddress url = AppPagePath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;  // the window is placed only when both are set
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title{kDefaultWindowTitle};
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  bool no_redirection_bitmap = false;
  std::optional<Theme> theme;  // absent: follow the desktop
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<Json> window_effects;  // an object, kept as given
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<support::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  bool limit_navigations_to_app_bound_domains = false;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  // Where to place the window: only when both coordinates are given.
  std::optional<Position> position() const {
    if (x && y) return Position{*x, *y};
    return std::nullopt;
  }
};

// An object (either key form) or an array of all values in key order; absent keys take
// their defaults. Unknown or repeated keys and ill-formed values refuse the whole record.
Result<WindowSettings> read_window_settings(const Json& value);
// As above from JSON text, where a key written twice is refused too.
Result<WindowSettings> read_window_settings_text(std::string_view text);

// The JSON form: every key in order, absent optionals as null.
Json window_settings_to_json(const WindowSettings& settings);
bool operator==(const WindowSettings& a, const WindowSettings& b);

// Each field's key and its second form (empty when it has one form only), in order.
struct WindowSettingsKey {
  std::string_view name, second;
};
const std::array<WindowSettingsKey, 63>& window_settings_keys();

// The window `main` of this program.
WindowSettings main_window_settings();
// The user agent of `main`; its last token carries the product version.
std::string main_user_agent();

}  // namespace tavro::context
