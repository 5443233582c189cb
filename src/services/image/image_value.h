#pragma once
// The image argument other commands take (window icon, menu and tray icons): a file path,
// a file's bytes, the id of an image the page already holds, or raw RGBA of a given size.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "runtime/resource_table.h"
#include "services/image/page_image.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services {

struct ImageFromPath {
  std::string path;
};
struct ImageFromBytes {
  std::vector<uint8_t> bytes;
};
struct ImageFromRid {
  runtime::ResourceId rid;
};
struct ImageFromRgba {
  PageImage image;
};
using ImageValue = std::variant<ImageFromPath, ImageFromBytes, ImageFromRid, ImageFromRgba>;

// The JSON forms, tried in the order above. Any other value fails with the argument
// layer's text "data did not match any variant of untagged enum ImageValue".
Result<ImageValue> read_image_value(const Json& value);

// Decodes or looks the image up in `table`, failing as the matching image command would.
// A file preloaded for the running call is taken from memory (preloaded_images.h).
Result<std::shared_ptr<PageImage>> load_image_value(ImageValue value, const runtime::PageResourceTable& table);

}  // namespace tavro::services
