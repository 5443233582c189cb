#pragma once
// The table of built-in pages: exact keys to Brotli streams, decompressed on every read.
#include <map>
#include <span>
#include <string>

#include "bridge/assets/embedded_assets.h"
#include "context/embedded_asset_table.h"

namespace tavro::bridge {

class BuiltInAssetTable final : public context::EmbeddedAssetTable {
 public:
  // The streams are referenced, not copied: they live as long as the program.
  explicit BuiltInAssetTable(std::span<const EmbeddedAsset> assets);

  Status setup_assets() override;
  std::optional<std::string> get_asset_bytes(std::string_view key) const override;
  std::vector<std::string> list_assets() const override;
  std::vector<std::string> csp_hashes_for(std::string_view key) const override;

 private:
  std::span<const EmbeddedAsset> assets_;
  std::map<std::string_view, std::span<const unsigned char>, std::less<>> by_key_;
};

}  // namespace tavro::bridge
