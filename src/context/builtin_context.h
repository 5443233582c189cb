#pragma once
// Everything the program knows about itself before it starts, assembled once at start-up
// and read, never changed, afterwards.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/access_table.h"
#include "context/app_settings.h"
#include "context/embedded_asset_table.h"
#include "context/package_identity.h"
#include "context/window_icon.h"
#include "support/result.h"

namespace tavro::context {

struct BuiltInContext {
  AppSettings config;
  PackageIdentity package;
  std::optional<RgbaImage> default_window_icon;
  std::optional<RgbaImage> tray_icon;
  CommandAccessTable access;
  std::unique_ptr<EmbeddedAssetTable> assets;
  std::optional<std::vector<std::string>> global_page_scripts;
};

// Takes the table of built-in pages; every other value is fixed data of the program.
Result<BuiltInContext> build_builtin_context(std::unique_ptr<EmbeddedAssetTable> assets);

}  // namespace tavro::context
