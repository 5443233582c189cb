/*
 * Reads the picture size that PNG, BMP and icon bitmap headers declare, and checks that the bytes
 * are long enough to hold the data those headers claim. All multi-byte fields are read by hand at
 * fixed offsets; a size check always comes before the read.
 */
#include "services/image/image_extent.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tavro::services {

namespace {

uint32_t le16(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
uint32_t be32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}

constexpr size_t kFileHeader = 14;
// The core header is 12 bytes and stores its width, height and bit count as 16-bit fields; the
// others are at least 40 bytes with 32-bit fields.
constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kRle8 = 1, kRle4 = 2;

struct BitmapInfo {
  uint64_t header_size;
  uint64_t width, height;  // magnitudes; a negative height means rows top to bottom
  uint32_t bits;
  uint32_t compression;
  uint64_t image_size;   // compressed size, may be 0 when uncompressed
  uint64_t colours_used;
};

Result<BitmapInfo> read_info(std::string_view dib) {
  if (dib.size() < 4) return fail("the bitmap header is truncated");
  BitmapInfo info{};
  info.header_size = le32(dib, 0);
  if (info.header_size == kCoreHeader) {
    if (dib.size() < kCoreHeader) return fail("the bitmap header is truncated");
    info.width = le16(dib, 4);
    info.height = le16(dib, 6);
    info.bits = le16(dib, 10);
    return info;
  }
  if (info.header_size < 40) return fail("the bitmap header has an unknown size");
  if (dib.size() < info.header_size) return fail("the bitmap header is truncated");
  // Fields are signed 32-bit and a negative height means top-down rows; widening to long long
  // before llabs keeps INT32_MIN in range.
  info.width = uint64_t(std::llabs(int32_t(le32(dib, 4))));
  info.height = uint64_t(std::llabs(int32_t(le32(dib, 8))));
  info.bits = le16(dib, 14);
  info.compression = le32(dib, 16);
  info.image_size = le32(dib, 20);
  info.colours_used = le32(dib, 32);
  return info;
}

// Rows are padded to 4-byte multiples. For example, width 3 at 24 bits gives 72 bits, and (72 +
// 31) / 32 * 4 is 12 bytes.
uint64_t row_bytes(uint64_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// Bytes of `rows` rows; a size past any real file when the headers claim absurd sizes.
uint64_t rows_bytes(const BitmapInfo& info, uint64_t rows) {
  uint64_t total;
  // On overflow the maximum is returned, so the extent check that follows always reports
  // truncation.
  if (__builtin_mul_overflow(row_bytes(info.width, info.bits), rows, &total)) return std::numeric_limits<uint64_t>::max();
  return total;
}

Error truncated() { return fail("the bitmap data is truncated"); }

}  // namespace

Result<DeclaredSize> png_declared_size(std::string_view bytes) {
  // Signature, then the header chunk: length, "IHDR", width, height.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return fail("the PNG header is missing");
  return DeclaredSize{be32(bytes, 16), be32(bytes, 20)};
}

Result<DeclaredSize> bmp_declared_size(std::string_view bytes) {
  if (bytes.size() < kFileHeader) return fail("the bitmap header is truncated");
  auto info = read_info(bytes.substr(kFileHeader));
  if (!info) return fail(info.error());
  return DeclaredSize{info->width, info->height};
}

Result<DeclaredSize> icon_bitmap_declared_size(std::string_view bytes) {
  auto info = read_info(bytes);
  if (!info) return fail(info.error());
  // Icon bitmaps store twice the picture height, counting the mask rows.
  return DeclaredSize{info->width, info->height / 2};
}

Status check_png_extent(std::string_view bytes) {
  size_t at = 8;  // past the signature
  // Each chunk takes 12 bytes beyond its data (length, type and CRC). The walk stops with success
  // at IEND and fails when a chunk would run past the end.
  while (bytes.size() - at >= 12) {
    uint64_t length = be32(bytes, at);
    std::string_view type = bytes.substr(at + 4, 4);
    if (length > bytes.size() - at - 12) break;
    if (type == "IEND") return {};
    at += 12 + length;
  }
  return fail("the PNG data is truncated");
}

Status check_bmp_extent(std::string_view bytes) {
  if (bytes.size() < kFileHeader) return fail("the bitmap header is truncated");
  // Offset 10 of the file header is where the pixel data starts.
  uint64_t offset = le32(bytes, 10);
  auto info = read_info(bytes.substr(kFileHeader));
  if (!info) return fail(info.error());
  uint64_t needed;
  // Run-length data has no fixed row size, so the header's compressed size is used instead.
  if (info->compression == kRle8 || info->compression == kRle4)
    needed = info->image_size;
  else
    needed = rows_bytes(*info, info->height);
  if (offset > bytes.size() || needed > bytes.size() - offset) return truncated();
  return {};
}

Status check_icon_bitmap_extent(std::string_view bytes) {
  auto info = read_info(bytes);
  if (!info) return fail(info.error());
  uint64_t palette = 0;
  if (info->bits <= 8) {
    uint64_t entry = info->header_size == kCoreHeader ? 3 : 4;
    // With no colour count the palette holds 2^bits entries; core headers use 3-byte entries. For
    // example, 8 bits and a 40-byte header need 256 * 4 = 1024 palette bytes.
    palette = (info->colours_used ? info->colours_used : uint64_t(1) << info->bits) * entry;
  }
  // The stored height counts the transparency mask below the colour rows.
  uint64_t pixels = rows_bytes(*info, info->height / 2);
  uint64_t before = info->header_size + palette;  // both well below 2^40
  if (before > bytes.size() || pixels > bytes.size() - before) return truncated();
  return {};
}

}  // namespace tavro::services
