/*
 * Resolves a requested scheme path to embedded asset bytes and a guessed MIME type. The path is
 * percent-decoded and forced to valid UTF-8, then four keys are tried in order, ending at
 * "/index.html", so a miss on the exact path falls back to a page. Only when every key misses is
 * the failure logged and returned.
 */
#include "bridge/assets/asset_lookup.h"

#include <array>

#include "bridge/assets/mime_sniff.h"
#include "support/log.h"
#include "support/percent_encode.h"
#include "support/utf8.h"

namespace tavro::bridge {
namespace {

constexpr char kLogTarget[] = "tavro::bridge";

}  // namespace

std::string make_asset_key(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string key = "/";
  key += path;
  return key;
}

Result<FoundAsset> find_asset(const context::EmbeddedAssetTable& table, std::string_view requested) {
  // Only one trailing slash is removed, so "docs/" tries "/docs", "/docs.html" and
  // "/docs/index.html" before the final "/index.html".
  if (requested.ends_with('/')) requested.remove_suffix(1);
  std::string path = support::to_valid_utf8(support::percent_decode(requested));
  if (path.empty()) {
    // "/" becomes empty above and lands here, so all four keys start from "index.html", e.g.
    // "/index.html.html" second.
    path = "index.html";
  } else if (path.front() == '/') {
    // One leading slash is stripped so that make_asset_key adds back exactly one.
    path.erase(0, 1);
  }

  const std::array<std::string, 4> keys = {
      make_asset_key(path),
      make_asset_key(path + ".html"),
      make_asset_key(path + "/index.html"),
      make_asset_key("index.html"),
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    auto bytes = table.get_asset_bytes(key);
    if (!bytes) {
      // Below the threshold the message is never built.
      if (support::log::enabled(support::log::Level::Debug) && i + 1 < keys.size())
        support::log::debug(kLogTarget, "asset `" + path + "` not found; falling back to " + keys[i + 1]);
      continue;
    }
    // Pages are served as text; a stray byte becomes U+FFFD rather than failing the page.
    if (key.ends_with(".html")) *bytes = support::to_valid_utf8(*bytes);
    // The requested path is passed, not the key that matched.
    std::string mime = guess_content_type(*bytes, path);
    return FoundAsset{std::move(*bytes), std::move(mime), std::nullopt};
  }
  std::string error = "asset not found: " + path;
  support::log::error(kLogTarget, error);
  return fail(std::move(error));
}

}  // namespace tavro::bridge
