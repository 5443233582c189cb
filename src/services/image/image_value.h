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

// Ordered, so that the pictures made for a call can be found again by the value it gave.
struct ImageFromPath {
  std::string path;
  auto operator<=>(const ImageFromPath&) const = default;
};
struct ImageFromBytes {
  std::vector<uint8_t> bytes;
  auto operator<=>(const ImageFromBytes&) const = default;
};
struct ImageFromRid {
  runtime::ResourceId rid;
  auto operator<=>(const ImageFromRid&) const = default;
};
struct ImageFromRgba {
  PageImage image;
  auto operator<=>(const ImageFromRgba&) const = default;
};
using ImageValue = std::variant<ImageFromPath, ImageFromBytes, ImageFromRid, ImageFromRgba>;

// The JSON forms, tried in the order above. Any other value fails with the argument
// layer's text "data did not match any variant of untagged enum ImageValue".
Result<ImageValue> read_image_value(const Json& value);

// Decodes or looks the image up in `table`, failing as the matching image command would.
// Not for the main thread: it may read and decode a file.
Result<std::shared_ptr<PageImage>> load_image_value(ImageValue value, const runtime::PageResourceTable& table);

}  // namespace tavro::services
