/*
 * Serves the compiled-in asset list through the EmbeddedAssetTable interface. Keys map to their
 * compressed spans, each read decompresses anew, and listing follows the array's order.
 */
#include "bridge/assets/builtin_asset_table.h"

#include "bridge/assets/brotli.h"

namespace tavro::bridge {

BuiltInAssetTable::BuiltInAssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {
  // For a duplicate key, emplace keeps the first entry.
  for (const auto& asset : assets_) by_key_.emplace(asset.key, asset.compressed);
}

// Nothing to prepare; the index is built in the constructor.
Status BuiltInAssetTable::setup_assets() { return {}; }

std::optional<std::string> BuiltInAssetTable::get_asset_bytes(std::string_view key) const {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  // nullopt both for an unknown key and for a stream that fails to decompress.
  return brotli_decompress(it->second);
}

std::vector<std::string> BuiltInAssetTable::list_assets() const {
  std::vector<std::string> keys;
  keys.reserve(assets_.size());
  for (const auto& asset : assets_) keys.emplace_back(asset.key);
  return keys;
}

std::vector<std::string> BuiltInAssetTable::csp_hashes_for(std::string_view) const { return {}; }

}  // namespace tavro::bridge
