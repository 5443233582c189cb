/*
 * Parses the image argument that other commands take into an ImageValue, then turns it into a
 * shared PageImage. read_image_value tries a string, a byte array, an integer id, and an object
 * with rgba, width and height, in that order. load_image_value decodes paths and bytes, looks ids
 * up in the page's table, and wraps raw RGBA as it was given.
 */
#include "services/image/image_value.h"

#include <limits>
#include <optional>

namespace tavro::services {

namespace {

// Accepts only a non-negative JSON integer no larger than max; floats, negatives and larger values
// give nullopt.
std::optional<uint64_t> unsigned_integer(const Json& value, uint64_t max) {
  if (value.is_number_unsigned()) {
    auto v = value.get<uint64_t>();
    if (v <= max) return v;
  } else if (value.is_number_integer()) {
    auto v = value.get<int64_t>();
    if (v >= 0 && uint64_t(v) <= max) return uint64_t(v);
  }
  return std::nullopt;
}

// One bad element, such as 256 or -1, rejects the whole array rather than being skipped.
std::optional<std::vector<uint8_t>> byte_array(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    auto byte = unsigned_integer(item, 255);
    if (!byte) return std::nullopt;
    bytes.push_back(uint8_t(*byte));
  }
  return bytes;
}

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

}  // namespace

Result<ImageValue> read_image_value(const Json& value) {
  if (value.is_string()) return ImageValue(ImageFromPath{value.get<std::string>()});
  // An empty array is read as an empty file's bytes; decoding them then fails because no format is
  // recognised.
  if (auto bytes = byte_array(value)) return ImageValue(ImageFromBytes{std::move(*bytes)});
  if (auto rid = unsigned_integer(value, kU32Max)) return ImageValue(ImageFromRid{runtime::ResourceId(*rid)});
  if (value.is_object()) {
    auto rgba = value.find("rgba"), width = value.find("width"), height = value.find("height");
    if (rgba != value.end() && width != value.end() && height != value.end()) {
      auto bytes = byte_array(*rgba);
      auto w = unsigned_integer(*width, kU32Max), h = unsigned_integer(*height, kU32Max);
      // Extra keys are ignored; an object that lacks any of the three keys, or holds a wrong type
      // under one, falls through to the common failure.
      if (bytes && w && h) return ImageValue(ImageFromRgba{PageImage{std::move(*bytes), uint32_t(*w), uint32_t(*h)}});
    }
  }
  return fail("data did not match any variant of untagged enum ImageValue");
}

Result<std::shared_ptr<PageImage>> load_image_value(ImageValue value, const runtime::PageResourceTable& table) {
  auto shared = [](Result<PageImage> image) -> Result<std::shared_ptr<PageImage>> {
    if (!image) return fail(image.error());
    return std::make_shared<PageImage>(std::move(*image));
  };
  if (auto* path = std::get_if<ImageFromPath>(&value)) return shared(decode_image_file(path->path));
  if (auto* bytes = std::get_if<ImageFromBytes>(&value)) {
    const auto& b = bytes->bytes;
    return shared(decode_image(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
  }
  if (auto* rid = std::get_if<ImageFromRid>(&value)) return table.get<PageImage>(rid->rid);
  // Only ImageFromRgba can remain here; its picture is moved in as it was given.
  return std::make_shared<PageImage>(std::move(std::get<ImageFromRgba>(value).image));
}

}  // namespace tavro::services
