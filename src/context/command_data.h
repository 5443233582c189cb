#pragma once
// The fixed data of the access table and the permission manifests.
#include <span>
#include <string_view>

namespace tavro::context {

struct ServiceCommands {
  std::string_view service;   // as in "plugin:{service}|{command}"
  std::string_view manifest;  // key of its permission manifest
  std::span<const std::string_view> granted;
  std::span<const std::string_view> not_granted;  // known to the manifest, refused to every page
  std::span<const std::string_view> default_group;
};

// Every service that offers page commands, in manifest key order.
std::span<const ServiceCommands> service_commands();
// Full names of the commands that hold their three grants twice.
std::span<const std::string_view> doubly_granted_commands();
// The default group of the manifest "core": the default groups of the core services.
std::span<const std::string_view> core_default_groups();
// The addresses the opener may open by default, in order.
std::span<const std::string_view> default_opener_urls();

inline constexpr std::string_view kDevOriginPattern = "http://localhost:3000/*";

}  // namespace tavro::context
