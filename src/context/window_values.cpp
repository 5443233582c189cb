/*
 * Converts one JSON value into each typed window setting and back. Each reader checks the value's
 * JSON type and returns a failure message on a wrong shape; some accept two shapes, such as a
 * position as an object or a two-number array, or a colour as hex text or a byte array. Theme and
 * title bar style map unrecognised text to a default, while background throttling and scroll bar
 * style refuse unknown text and compare case-sensitively. The to_json overloads write each type in
 * one fixed form, which need not be the form it was read from.
 */
#include "context/window_values.h"

#include <algorithm>

namespace tavro::context::window_values {
namespace {

// Only ASCII capitals change; other bytes, including those of multi-byte characters, pass
// unchanged.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// -1 marks a non-hex character, so the same function both checks and converts.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole number from 0 to 255; decimals and anything larger are refused.
Result<uint8_t> read_byte(const Json& v) {
  // Both the unsigned and signed integer forms are checked, since either may hold a small number;
  // a float such as 3.0 is neither and is refused.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= 255) return uint8_t(v.get<uint64_t>());
  if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 255)
    return uint8_t(v.get<int64_t>());
  return fail("expected a whole number from 0 to 255");
}

// Missing key fails with the key's name; members other than the one asked for are ignored.
Result<double> read_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(std::string("missing field `") + key + "`");
  auto n = read_number(*it);
  if (!n) return fail(std::string("field `") + key + "`: " + n.error());
  return n;
}

// The leading '#' is optional; empty text passes the hex check and then fails the length check.
// Three digits repeat each one: "#f80" gives 15*17=255, 8*17=136, 0, alpha 255.
Result<Color> color_from_text(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '#') digits.remove_prefix(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return hex_value(c) >= 0; }))
    return fail("invalid colour text \"" + text + "\": not hexadecimal");
  // Two digits make one byte, for example "1a" gives 1*16+10=26; only called for six or eight
  // digits, so i+1 stays in range.
  auto pair = [&](size_t i) { return uint8_t(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])); };
  switch (digits.size()) {
    case 3: {
      auto twice = [&](size_t i) { return uint8_t(hex_value(digits[i]) * 17); };
      return Color{twice(0), twice(1), twice(2), 255};
    }
    case 6:
      return Color{pair(0), pair(2), pair(4), 255};
    case 8:
      return Color{pair(0), pair(2), pair(4), pair(6)};
    default:
      return fail("invalid colour text \"" + text + "\": expected 3, 6 or 8 hexadecimal digits");
  }
}

}  // namespace

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return fail("expected a boolean");
  return v.get<bool>();
}

Result<double> read_number(const Json& v) {
  if (!v.is_number()) return fail("expected a number");
  return v.get<double>();
}

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return fail("expected a string");
  return v.get<std::string>();
}

// Text that Url::parse refuses is kept as a page path, not an error.
Result<WindowAddress> read_address(const Json& v) {
  TAVRO_TRY(const std::string text, read_text(v));
  auto url = support::Url::parse(text);
  if (!url) return WindowAddress{AppPagePath{text}};
  std::string scheme = url->scheme();
  // Exact, case-sensitive scheme comparison; any other parsed scheme becomes a custom-scheme
  // address.
  if (scheme == "http" || scheme == "https") return WindowAddress{ExternalAddress{std::move(*url)}};
  return WindowAddress{CustomSchemeAddress{std::move(*url)}};
}

// A boolean gives on or off with no margin; an object always means on with a margin, so false
// never comes with a margin.
Result<PreventOverflow> read_prevent_overflow(const Json& v) {
  if (v.is_boolean()) return PreventOverflow{v.get<bool>(), std::nullopt};
  if (!v.is_object()) return fail("expected a boolean or an object with `width` and `height`");
  TAVRO_TRY(double width, read_member(v, "width"));
  TAVRO_TRY(double height, read_member(v, "height"));
  return PreventOverflow{true, OverflowMargin{width, height}};
}

// Never fails for a string: any text other than "dark" in any case gives Light.
Result<Theme> read_theme(const Json& v) {
  TAVRO_TRY(const std::string text, read_text(v));
  return ascii_lower(text) == "dark" ? Theme::Dark : Theme::Light;
}

// Case-insensitive; any text other than the two named styles gives Visible.
Result<TitleBarStyle> read_title_bar_style(const Json& v) {
  TAVRO_TRY(const std::string text, read_text(v));
  std::string lower = ascii_lower(text);
  if (lower == "transparent") return TitleBarStyle::Transparent;
  if (lower == "overlay") return TitleBarStyle::Overlay;
  return TitleBarStyle::Visible;
}

// An array must be exactly [x, y]; either element's error is reported with one shared message.
Result<Position> read_position(const Json& v) {
  if (v.is_array()) {
    if (v.size() != 2) return fail("expected an array of two numbers");
    auto x = read_number(v[0]);
    auto y = read_number(v[1]);
    if (!x || !y) return fail("expected an array of two numbers");
    return Position{*x, *y};
  }
  if (!v.is_object()) return fail("expected an object with `x` and `y` or an array of two numbers");
  TAVRO_TRY(double x, read_member(v, "x"));
  TAVRO_TRY(double y, read_member(v, "y"));
  return Position{x, y};
}

// The object is kept whole; its members are not checked.
Result<Json> read_effects(const Json& v) {
  if (!v.is_object()) return fail("expected an object");
  return v;
}

Result<support::Url> read_absolute_url(const Json& v) {
  TAVRO_TRY(const std::string text, read_text(v));
  auto url = support::Url::parse(text);
  if (!url) return fail("invalid absolute URL \"" + text + "\"");
  return std::move(*url);
}

// Three bytes keep alpha at 255, four set it: [10, 20, 30] gives (10, 20, 30, 255); the error
// names the failing component's index.
Result<Color> read_color(const Json& v) {
  if (v.is_string()) return color_from_text(v.get<std::string>());
  if (!v.is_array() || v.size() < 3 || v.size() > 4)
    return fail("expected a colour text or an array of three or four whole numbers");
  uint8_t parts[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < v.size(); ++i) {
    auto b = read_byte(v[i]);
    if (!b) return fail("colour component " + std::to_string(i) + ": " + b.error());
    parts[i] = *b;
  }
  return Color{parts[0], parts[1], parts[2], parts[3]};
}

// Exact, case-sensitive match; "Suspend" is refused.
Result<BackgroundThrottling> read_background_throttling(const Json& v) {
  TAVRO_TRY(const std::string text, read_text(v));
  if (text == "disabled") return BackgroundThrottling::Disabled;
  if (text == "suspend") return BackgroundThrottling::Suspend;
  if (text == "throttle") return BackgroundThrottling::Throttle;
  return fail("unknown variant `" + text + "`, expected one of `disabled`, `suspend`, `throttle`");
}

Result<ScrollBarStyle> read_scroll_bar_style(const Json& v) {
  TAVRO_TRY(const std::string text, read_text(v));
  if (text == "default") return ScrollBarStyle::Default;
  if (text == "fluentOverlay") return ScrollBarStyle::FluentOverlay;
  return fail("unknown variant `" + text + "`, expected `default` or `fluentOverlay`");
}

// Needs exactly 16 entries, each a whole number from 0 to 255.
Result<std::array<uint8_t, 16>> read_data_store_identifier(const Json& v) {
  if (!v.is_array() || v.size() != 16) return fail("expected an array of exactly 16 bytes");
  std::array<uint8_t, 16> id{};
  for (size_t i = 0; i < 16; ++i) {
    auto b = read_byte(v[i]);
    if (!b) return fail("byte " + std::to_string(i) + ": " + b.error());
    id[i] = *b;
  }
  return id;
}

Json to_json(bool v) { return v; }
Json to_json(double v) { return v; }
Json to_json(const std::string& v) { return v; }
Json to_json(const Json& v) { return v; }

// A page path writes its path text; both URL kinds write their href.
Json to_json(const WindowAddress& v) {
  if (auto* page = std::get_if<AppPagePath>(&v)) return page->path;
  if (auto* ext = std::get_if<ExternalAddress>(&v)) return ext->url.href();
  return std::get<CustomSchemeAddress>(v).url.href();
}

// No margin writes the bare boolean; with a margin it writes the object form, which reads back as
// enabled.
Json to_json(const PreventOverflow& v) {
  if (!v.margin) return v.enabled;
  return Json{{"width", v.margin->width}, {"height", v.margin->height}};
}

Json to_json(Theme v) { return v == Theme::Dark ? "dark" : "light"; }

// Visible breaks out of the switch and reaches the return after it.
Json to_json(TitleBarStyle v) {
  switch (v) {
    case TitleBarStyle::Transparent: return "transparent";
    case TitleBarStyle::Overlay: return "overlay";
    case TitleBarStyle::Visible: break;
  }
  return "visible";
}

Json to_json(const Position& v) { return Json{{"x", v.x}, {"y", v.y}}; }
Json to_json(const support::Url& v) { return v.href(); }
// Always four numbers, even when the colour was read from text or from three numbers.
Json to_json(const Color& v) { return Json::array({v.r, v.g, v.b, v.a}); }

Json to_json(BackgroundThrottling v) {
  switch (v) {
    case BackgroundThrottling::Disabled: return "disabled";
    case BackgroundThrottling::Suspend: return "suspend";
    case BackgroundThrottling::Throttle: break;
  }
  return "throttle";
}

Json to_json(ScrollBarStyle v) { return v == ScrollBarStyle::FluentOverlay ? "fluentOverlay" : "default"; }

Json to_json(const std::array<uint8_t, 16>& v) {
  Json a = Json::array();
  for (uint8_t b : v) a.push_back(b);
  return a;
}

}  // namespace tavro::context::window_values
