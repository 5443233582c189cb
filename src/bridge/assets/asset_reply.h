#pragma once
// One answer of the internal asset scheme, worked out without the web engine.
#include <string>
#include <string_view>

#include "context/embedded_asset_table.h"
#include "support/headers.h"

namespace tavro::bridge {

inline constexpr std::string_view kAssetOrigin = "appasset://localhost";

struct AssetReply {
  int status = 200;
  support::Headers headers;  // in the order they are sent
  std::string body;
};

// The asset path of a scheme URL: query and fragment cut off, then whatever follows
// "appasset://localhost"; empty for any other host.
std::string asset_request_path(std::string_view url);

// The whole answer to one request; `origin` is the requesting web view's first origin
// (no Access-Control-Allow-Origin when empty).
AssetReply answer_asset_request(const context::EmbeddedAssetTable& table, std::string_view url,
                                std::string_view origin);

}  // namespace tavro::bridge
