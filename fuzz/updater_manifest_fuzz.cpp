// Release manifests from an update endpoint we do not control: any body must give a
// manifest, an artifact choice or a failure text, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/json_text.h"
#include "services/updater/release_manifest.h"

using namespace tavro::services::updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto json = tavro::bridge::parse_json_text(input);
  if (!json) return 0;
  auto manifest = read_release_manifest(*json);
  if (!manifest) return 0;
  for (auto kind : {tavro::services::BundleKind::AppImage, tavro::services::BundleKind::None})
    (void)resolve_update_artifact(*manifest, std::nullopt, kind);
  (void)resolve_update_artifact(*manifest, std::string("linux-x86_64"), tavro::services::BundleKind::AppImage);
  (void)with_sorted_keys(*json).dump();
  return 0;
}
