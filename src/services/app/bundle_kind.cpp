#include "services/app/bundle_kind.h"

#include <array>
#include <utility>

// The packaging step finds the prefix in the program file and writes the kind after it,
// padding with NULs; reading through a volatile keeps the compiler from folding the text.
extern "C" {
__attribute__((used)) volatile const char tavro_bundle_kind_marker[48] = "TAVRO_BUNDLE_KIND=appimage";
}

namespace tavro::services {

namespace {

constexpr std::string_view kPrefix = "TAVRO_BUNDLE_KIND=";

constexpr std::array<std::pair<BundleKind, std::string_view>, 5> kNames = {{
    {BundleKind::Deb, "deb"},
    {BundleKind::Rpm, "rpm"},
    {BundleKind::AppImage, "appimage"},
    {BundleKind::Msi, "msi"},
    {BundleKind::Nsis, "nsis"},
}};

}  // namespace

BundleKind bundle_kind_from_marker(std::string_view marker) {
  if (marker.substr(0, kPrefix.size()) != kPrefix) return BundleKind::None;
  std::string_view value = marker.substr(kPrefix.size());
  value = value.substr(0, value.find('\0'));
  for (const auto& [kind, name] : kNames)
    if (value == name) return kind;
  return BundleKind::None;
}

BundleKind current_bundle_kind() {
  std::array<char, sizeof(tavro_bundle_kind_marker)> copy{};
  for (size_t i = 0; i < copy.size(); ++i) copy[i] = tavro_bundle_kind_marker[i];
  return bundle_kind_from_marker(std::string_view(copy.data(), copy.size()));
}

std::optional<std::string_view> bundle_kind_name(BundleKind kind) {
  for (const auto& [k, name] : kNames)
    if (k == kind) return name;
  return std::nullopt;
}

}  // namespace tavro::services
