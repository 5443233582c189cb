#pragma once
// How this build was packaged, read from a marker text compiled into the program that the
// packaging step rewrites in place.
#include <optional>
#include <string_view>

namespace tavro::services {

enum class BundleKind { None, Deb, Rpm, AppImage, Msi, Nsis };

// The kind a marker text names ("TAVRO_BUNDLE_KIND=" followed by deb, rpm, appimage, msi
// or nsis, padded with NULs); None for anything else.
BundleKind bundle_kind_from_marker(std::string_view marker);

// The kind of the running program.
BundleKind current_bundle_kind();

// "deb", "rpm", "appimage", "msi", "nsis"; nullopt for None.
std::optional<std::string_view> bundle_kind_name(BundleKind kind);

}  // namespace tavro::services
