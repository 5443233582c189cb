// Any URL the web view hands to the appasset scheme: with the built-in page present,
// every request must come back as that page, whatever the bytes of the URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/assets/asset_reply.h"
#include "bridge/assets/builtin_asset_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tavro::bridge::BuiltInAssetTable table(tavro::bridge::embedded_assets());
  static const std::string page = *table.get_asset_bytes("/index.html");

  std::string_view url(reinterpret_cast<const char*>(data), size);
  auto reply = tavro::bridge::answer_asset_request(table, url, "appasset://localhost");
  if (reply.status != 200 || reply.body != page) std::abort();
  auto type = reply.headers.get("Content-Type");
  if (!type || (*type != "text/html" && *type != "image/svg+xml")) std::abort();
  return 0;
}
