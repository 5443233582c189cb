#pragma once
// Finding the built-in asset for a requested path, with the fallbacks that make every
// path of the scheme end at a page.
#include <optional>
#include <string>
#include <string_view>

#include "context/embedded_asset_table.h"
#include "support/result.h"

namespace tavro::bridge {

struct FoundAsset {
  std::string bytes;
  std::string mime_type;
  std::optional<std::string> content_security_policy;
};

// "/" + path unless it already begins with "/"; nothing else is normalised.
std::string make_asset_key(std::string_view path);

// Tries the path, path + ".html", path + "/index.html", then "index.html", with a DEBUG
// record before each fallback. The error is "asset not found: " followed by the decoded
// path, also written as an ERROR record.
Result<FoundAsset> find_asset(const context::EmbeddedAssetTable& table, std::string_view path);

}  // namespace tavro::bridge
