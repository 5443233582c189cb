/*
 * Makes three pieces of the configuration record from fixed values: the build addresses, the
 * packaging inputs and the per-service settings, of which only the build settings can fail.
 */
#include "context/app_settings.h"

#include "build_config.h"

namespace tavro::context {

Result<BuildSettings> make_build_settings() {
  // This is the address kDevOriginPattern covers, so pages served from it get the development
  // grants.
  auto dev_url = support::Url::parse("http://localhost:3000/");
  if (!dev_url) return fail("the development address does not parse");
  return BuildSettings{std::move(*dev_url), FrontendFolder{"../public"}};
}

BundleSettings make_bundle_settings() {
  BundleSettings bundle;
  bundle.icons = {"icons/32x32.png",   "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
                  "icons/256x256.png", "icons/icon.png",  "icons/icon.icns",   "icons/icon.ico"};
  bundle.rpm = RpmSettings{};
  bundle.macos = MacOsSettings{};
  bundle.ios = IosSettings{};
  return bundle;
}

PluginSettings make_plugin_settings() {
  PluginSettings plugins;
  // set replaces any earlier entry, so each service keeps only its last value.
  plugins.set("deep-link", Json{{"desktop", Json{{"schemes", Json::array({"tavro"})}}}});
  plugins.set("macos-fps", Json{{"enabled", true}});
  plugins.set("updater", Json{{"endpoints", Json::array({build::kUpdateEndpoint})},
                              {"pubkey", build::kUpdatePubkey}});
  return plugins;
}

}  // namespace tavro::context
