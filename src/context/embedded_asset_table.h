#pragma once
// The table of built-in pages, made by the shell and boxed into the context behind
// its four operations.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavro::context {

class EmbeddedAssetTable {
 public:
  virtual ~EmbeddedAssetTable() = default;
  virtual Status setup_assets() = 0;
  // The asset's decompressed bytes under `key` (e.g. "/index.html"), or nullopt.
  virtual std::optional<std::string> get_asset_bytes(std::string_view key) const = 0;
  virtual std::vector<std::string> list_assets() const = 0;
  // Content-security hashes for an asset; empty when there is no policy.
  virtual std::vector<std::string> csp_hashes_for(std::string_view key) const = 0;
};

}  // namespace tavro::context
