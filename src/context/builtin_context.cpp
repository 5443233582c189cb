/*
 * Assembles the start-up context around the caller's table of built-in pages: configuration
 * record, package identity, default window icon and access table. Tray icon and page scripts stay
 * empty, and the security settings keep their defaults.
 */
#include "context/builtin_context.h"

#include "build_config.h"
#include "context/product.h"

namespace tavro::context {

Result<BuiltInContext> build_builtin_context(std::unique_ptr<EmbeddedAssetTable> assets) {
  // A null table is refused before any other work.
  if (!assets) return fail("no table of built-in pages was given");

  AppSettings config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kProductVersion);
  config.identifier = std::string(kAppIdentifier);
  config.windows.push_back(main_window_settings());
  TAVRO_TRY(config.build, make_build_settings());
  config.bundle = make_bundle_settings();
  config.plugins = make_plugin_settings();

  TAVRO_TRY(auto package, make_package_identity());
  TAVRO_TRY(auto access, build_command_access_table(build::kWebAppOrigin));

  return BuiltInContext{std::move(config), std::move(package), default_window_icon(), std::nullopt,
                        std::move(access), std::move(assets),  std::nullopt};
}

}  // namespace tavro::context
