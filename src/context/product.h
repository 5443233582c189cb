#pragma once
// Who this program is; fixed when it is built.
#include <string_view>

namespace tavro::context {
inline constexpr std::string_view kProductName = "Tavro";
inline constexpr std::string_view kProductVersion = "1.0.3";
inline constexpr std::string_view kAppIdentifier = "app.tavro.desktop";
inline constexpr std::string_view kPackageName = "tavro";
}  // namespace tavro::context
