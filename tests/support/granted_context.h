#pragma once
// The program's own context with one more command granted to the built-in page in the
// window "main": a test or benchmark service the page may call. Header-only.
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "bridge/assets/builtin_asset_table.h"
#include "context/builtin_context.h"

namespace tavro::test {

inline std::shared_ptr<const context::BuiltInContext> context_granting(const std::string& command) {
  auto built = context::build_builtin_context(
      std::make_unique<bridge::BuiltInAssetTable>(std::span<const bridge::EmbeddedAsset>{}));
  if (!built) throw std::runtime_error(built.error());
  context::CommandAccessTable::Parts parts;
  parts.allowed = built->access.allowed();
  parts.allowed[command] = {context::CommandGrant{context::Local{}, {"main"}, {}, std::nullopt}};
  parts.global_scopes = built->access.global_scopes();
  return std::make_shared<const context::BuiltInContext>(context::BuiltInContext{
      std::move(built->config), std::move(built->package), std::move(built->default_window_icon), std::nullopt,
      context::CommandAccessTable(std::move(parts)), std::move(built->assets), std::nullopt});
}

}  // namespace tavro::test
