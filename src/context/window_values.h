/*
 * Declares a reader for each value form of window settings and a to_json overload for each type
 * those readers return. The settings key table takes a reader per key and picks the writer by
 * overload on the member's type, so each new member type needs a matching to_json here.
 */
#pragma once
// The value forms of window settings: reading each from JSON and writing it back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "context/window_settings.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::context::window_values {

Result<bool> read_bool(const Json& v);
Result<double> read_number(const Json& v);
Result<std::string> read_text(const Json& v);
Result<WindowAddress> read_address(const Json& v);
Result<PreventOverflow> read_prevent_overflow(const Json& v);
Result<Theme> read_theme(const Json& v);
Result<TitleBarStyle> read_title_bar_style(const Json& v);
Result<Position> read_position(const Json& v);
Result<Json> read_effects(const Json& v);
Result<support::Url> read_absolute_url(const Json& v);
Result<Color> read_color(const Json& v);
Result<BackgroundThrottling> read_background_throttling(const Json& v);
Result<ScrollBarStyle> read_scroll_bar_style(const Json& v);
Result<std::array<uint8_t, 16>> read_data_store_identifier(const Json& v);

Json to_json(bool v);
Json to_json(double v);
Json to_json(const std::string& v);
Json to_json(const Json& v);
Json to_json(const WindowAddress& v);
Json to_json(const PreventOverflow& v);
Json to_json(Theme v);
Json to_json(TitleBarStyle v);
Json to_json(const Position& v);
Json to_json(const support::Url& v);
Json to_json(const Color& v);
Json to_json(BackgroundThrottling v);
Json to_json(ScrollBarStyle v);
Json to_json(const std::array<uint8_t, 16>& v);
// Empty writes null and anything else uses the overload for T, matching optional_of, which reads
// null back as empty.
template <class T>
Json to_json(const std::optional<T>& v) {
  return v ? to_json(*v) : Json(nullptr);
}

}  // namespace tavro::context::window_values
