/*
 * Builds the reply to one appasset request: the URL is cut down to a table key and looked up. A
 * miss becomes a plain-text 500 whose body is the lookup's error text. A hit carries the asset's
 * MIME type, its optional policy header and its bytes.
 */
#include "bridge/assets/asset_reply.h"

#include "bridge/assets/asset_lookup.h"

namespace tavro::bridge {

std::string asset_request_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(kAssetOrigin)) return {};
  return std::string(url.substr(kAssetOrigin.size()));
}

AssetReply answer_asset_request(const context::EmbeddedAssetTable& table, std::string_view url,
                                std::string_view origin) {
  AssetReply reply;
  if (!origin.empty()) reply.headers.append("Access-Control-Allow-Origin", std::string(origin));
  auto found = find_asset(table, asset_request_path(url));
  if (!found) {
    reply.status = 500;
    reply.headers.append("Content-Type", "text/plain");
    reply.body = found.error();
    return reply;
  }
  reply.headers.append("Content-Type", found->mime_type);
  if (found->content_security_policy)
    reply.headers.append("Content-Security-Policy", *found->content_security_policy);
  reply.body = std::move(found->bytes);
  return reply;
}

}  // namespace tavro::bridge
