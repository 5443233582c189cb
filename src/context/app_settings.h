#pragma once
// The configuration record: who the program is, its windows, its security and packaging
// settings, and the settings each service reads at setup.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/window_settings.h"
#include "support/json.h"
#include "support/result.h"
#include "support/url.h"

namespace tavro::context {

enum class BridgePattern { Brownfield };

struct SecuritySettings {
  std::optional<std::string> content_security_policy;      // none: pages are served without one
  std::optional<std::string> dev_content_security_policy;  // none either
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  BridgePattern pattern = BridgePattern::Brownfield;
  std::vector<Json> capabilities;  // resolved into the access table when built
  std::vector<std::pair<std::string, std::string>> extra_response_headers;
};

// The built-in pages come from a folder, or the front end is served from an address.
struct FrontendFolder {
  std::string path;
};
using FrontendSource = std::variant<FrontendFolder, support::Url>;

struct BuildSettings {
  support::Url dev_url;
  FrontendSource frontend;
};

struct RpmSettings {
  std::string release = "1";
  uint32_t epoch = 0;
};
struct MacOsSettings {
  std::optional<std::string> minimum_system_version;
  bool hardened_runtime = true;
};
struct IosSettings {
  std::optional<std::string> minimum_system_version;
};

// Packaging inputs; nothing the running program does depends on them.
struct BundleSettings {
  std::vector<std::string> icons;
  std::optional<std::string> publisher, homepage, copyright, category, short_description,
      long_description;
  RpmSettings rpm;
  MacOsSettings macos;
  IosSettings ios;
};

// Per-service settings by service name.
class PluginSettings {
 public:
  void set(std::string service, Json value) { entries_.insert_or_assign(std::move(service), std::move(value)); }
  // nullptr when the service has no entry.
  const Json* find(std::string_view service) const {
    auto it = entries_.find(service);
    return it == entries_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, Json, std::less<>>& entries() const { return entries_; }

 private:
  std::map<std::string, Json, std::less<>> entries_;
};

struct TraySettings {
  std::string icon_path;
  std::optional<std::string> tooltip;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool global_page_api = false;
  std::optional<TraySettings> tray_icon;
  BuildSettings build;
  BundleSettings bundle;
  PluginSettings plugins;

  const Json* plugin(std::string_view service) const { return plugins.find(service); }
};

// The pieces of this program's configuration, each made from fixed data.
Result<BuildSettings> make_build_settings();
BundleSettings make_bundle_settings();
PluginSettings make_plugin_settings();

}  // namespace tavro::context
