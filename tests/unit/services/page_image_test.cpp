/*
 * Checks that decode_image turns PNG, BMP and ICO bytes into straight RGBA with the declared width
 * and height, and that bad or oversized input fails with text starting "failed to process image:
 * ". Fixtures are read from the source tree through fixture(). Several cases copy a fixture and
 * patch header fields with put32 or put_be32 to forge truncated, misplaced or oversized
 * declarations. decode_image_file is checked for reading then decoding, for refusing a file over
 * kMaxImageFileBytes by its size alone, and for passing system error text through unchanged. The
 * read-count probe depends on Linux /proc.
 */
#include "services/image/page_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tavro::services {
namespace {

const std::string kFixtures = TAVRO_SOURCE_DIR "/tests/fixtures/image/";

std::string fixture(const std::string& name) {
  // A failed read records a non-fatal failure and yields an empty string, so the test goes on and
  // its decode fails with a message of its own.
  auto contents = read_whole_file(kFixtures + name);
  EXPECT_TRUE(contents.ok()) << name << ": " << contents.error();
  return contents.ok() ? contents.value() : std::string();
}

// Each char converts to uint8_t with the same bit pattern, so bytes above 0x7f survive.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The 3x2 source every small fixture was made from, with straight alpha.
std::vector<uint8_t> source_pixels(bool opaque) {
  // Raw RGBA, four bytes per pixel in row order; for a fixture made without alpha, every byte from
  // index 3 in steps of 4 is alpha and is forced to 0xff.
  auto pixels = bytes_of(fixture("pixels.rgba"));
  if (opaque)
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xff;
  return pixels;
}

TEST(DecodeImage, FilesBecomeStraightRgba) {
  const struct {
    const char* file;
    bool opaque;  // made without alpha: every pixel must come back opaque
  } cases[] = {
      {"rgba.png", false}, {"rgb.png", true}, {"rgba16.png", false}, {"rgba.bmp", false}, {"rgb.bmp", true},
  };
  // All five files must give byte-identical RGBA, so rgba16.png has to come down to the same 8-bit
  // values as the 8-bit files.
  for (const auto& c : cases) {
    auto image = decode_image(fixture(c.file));
    ASSERT_TRUE(image.ok()) << c.file << ": " << image.error();
    EXPECT_EQ(image->width, 3u) << c.file;
    EXPECT_EQ(image->height, 2u) << c.file;
    EXPECT_EQ(image->rgba, source_pixels(c.opaque)) << c.file;
  }
}

// An icon's largest entry, whose top half and bottom half have their own colours.
void expect_halves(const PageImage& image, uint32_t size, std::array<uint8_t, 4> top, std::array<uint8_t, 4> bottom) {
  ASSERT_EQ(image.width, size);
  ASSERT_EQ(image.height, size);
  ASSERT_EQ(image.rgba.size(), size_t(size) * size * 4);
  for (uint32_t y = 0; y < size; ++y) {
    // Integer halving: for size 32, rows 0 to 15 take `top` and rows 16 to 31 take `bottom`.
    const auto& want = y < size / 2 ? top : bottom;
    for (uint32_t x = 0; x < size; ++x) {
      // The row index is widened to size_t before multiplying, so the offset (y * size + x) * 4 is
      // computed at full width.
      const uint8_t* px = &image.rgba[(size_t(y) * size + x) * 4];
      ASSERT_EQ((std::array<uint8_t, 4>{px[0], px[1], px[2], px[3]}), want) << "pixel " << x << "," << y;
    }
  }
}

TEST(DecodeImage, IconTakesItsLargestBitmapEntry) {
  auto image = decode_image(fixture("icon-bmp.ico"));
  ASSERT_TRUE(image.ok()) << image.error();
  // The directory holds more than one entry, so a 32x32 result shows the largest one was taken.
  // Red 0xff at alpha 0x80 staying 0xff shows straight alpha; premultiplied it would be 0x80.
  expect_halves(*image, 32, {0xff, 0, 0, 0x80}, {0, 0xff, 0, 0xc0});
}

TEST(DecodeImage, IconTakesItsLargestPngEntry) {
  auto image = decode_image(fixture("icon-png.ico"));
  ASSERT_TRUE(image.ok()) << image.error();
  // The 256x256 entry is stored as PNG inside the icon, a separate path from the bitmap entries.
  expect_halves(*image, 256, {0, 0, 0xff, 0x80}, {0xff, 0xff, 0xff, 0xff});
}

// Little-endian 32-bit write into a fixture copy.
void put32(std::string& bytes, size_t at, uint32_t value) {
  // Byte k takes bits 8k to 8k+7, lowest first: 0x7f0000ff is written as ff 00 00 7f.
  for (int k = 0; k < 4; ++k) bytes[at + k] = char((value >> (8 * k)) & 0xff);
}

void put_be32(std::string& bytes, size_t at, uint32_t value) {
  // Highest byte first, as PNG stores IHDR fields: 12000 (0x2ee0) is written as 00 00 2e e0.
  for (int k = 0; k < 4; ++k) bytes[at + k] = char((value >> (8 * (3 - k))) & 0xff);
}

TEST(DecodeImage, BadInputFailsWithTheImageText) {
  const std::string png = fixture("rgba.png"), bmp = fixture("rgba.bmp"), bmp24 = fixture("rgb.bmp");
  const std::string ico = fixture("icon-bmp.ico");
  // The ICO header is 6 bytes and each directory entry 16, so the second entry starts at byte 22.
  // Inside an entry, offset 8 holds the data size and offset 12 the data offset.
  constexpr size_t kSecondEntry = 6 + 16;  // the 32x32 bitmap the decoder picks
  std::string ico_outside = ico;
  // Points the entry's data offset far past the end of the file.
  put32(ico_outside, kSecondEntry + 12, 0x7f0000ff);
  std::string ico_short_entry = ico;
  put32(ico_short_entry, kSecondEntry + 8, 1000);  // the entry's bitmap needs 4096 bytes of colour rows
  std::string bmp_huge = bmp;
  // BMP width sits at byte 18 and height at 22, after the 14-byte file header and the 4-byte
  // info-header size.
  put32(bmp_huge, 18, 0x7fffffff);
  put32(bmp_huge, 22, 0x7fffffff);
  // Headers that declare more pixels than a picture may have: refused before decoding,
  // however small the file (one of 17 KiB decodes to 12000 x 12000).
  auto png_sized = [&](uint32_t w, uint32_t h) {
    std::string out = png;
    // Signature (8), chunk length (4) and "IHDR" (4) put the width at byte 16 and the height at
    // byte 20.
    put_be32(out, 16, w);
    put_be32(out, 20, h);
    return out;
  };
  std::string ico_huge = ico;
  size_t entry = 0;
  // Reads the second entry's little-endian data offset back, top byte first, to find where its
  // bitmap header starts.
  for (int k = 3; k >= 0; --k) entry = entry << 8 | uint8_t(ico[kSecondEntry + 12 + k]);
  put32(ico_huge, entry + 4, 4096);  // the entry's bitmap width
  put32(ico_huge, entry + 8, 8192);  // and height, its mask included
  // 2048x2049 is one row past 2048x2048 = 4194304, the bound itself. 0xffffffff squared does not
  // fit in 32 bits, so a 32-bit product would wrap. The icon case declares 16777216 pixels, four
  // times the bound.
  const struct {
    const char* what;
    std::string bytes;
    const char* text;  // nullptr: the decoder's own words follow the prefix
  } cases[] = {
      {"empty", "", "failed to process image: The image format could not be determined"},
      {"gif", "GIF89a\x01\x00\x01\x00", "failed to process image: The image format could not be determined"},
      {"text", "hello, world", "failed to process image: The image format could not be determined"},
      {"png cut in its pixels", png.substr(0, png.find("IDAT") + 10), "failed to process image: the PNG data is truncated"},
      {"png without its end", png.substr(0, png.find("IEND") - 4), "failed to process image: the PNG data is truncated"},
      {"png signature only", png.substr(0, 8), "failed to process image: the PNG data is truncated"},
      {"png with a broken header", png.substr(0, 16) + std::string(4, '\xff') + png.substr(20), nullptr},
      {"bmp cut in its pixels", bmp.substr(0, bmp.size() - 5), "failed to process image: the bitmap data is truncated"},
      {"24-bit bmp cut", bmp24.substr(0, bmp24.size() - 1), "failed to process image: the bitmap data is truncated"},
      {"bmp header cut", bmp.substr(0, 20), "failed to process image: the bitmap header is truncated"},
      {"bmp claiming 2^31 squared pixels", bmp_huge,
       "failed to process image: the image declares 2147483647x2147483647 pixels, more than the 4194304 a picture "
       "may have"},
      {"png of 12000 x 12000", png_sized(12000, 12000),
       "failed to process image: the image declares 12000x12000 pixels, more than the 4194304 a picture may have"},
      {"png one row past the bound", png_sized(2048, 2049),
       "failed to process image: the image declares 2048x2049 pixels, more than the 4194304 a picture may have"},
      {"png wider than 2^32 / its height", png_sized(0xffffffff, 0xffffffff),
       "failed to process image: the image declares 4294967295x4294967295 pixels, more than the 4194304 a picture "
       "may have"},
      {"icon bitmap of 4096 x 4096", ico_huge,
       "failed to process image: the image declares 4096x4096 pixels, more than the 4194304 a picture may have"},
      {"icon entry outside the file", ico_outside, "failed to process image: an icon entry lies outside the file"},
      {"icon file cut", ico.substr(0, ico.size() / 2), "failed to process image: an icon entry lies outside the file"},
      {"icon entry shorter than its bitmap", ico_short_entry, "failed to process image: the bitmap data is truncated"},
      {"icon without entries", std::string("\0\0\1\0\0\0", 6), "failed to process image: the icon file holds no image"},
      {"icon directory cut", std::string("\0\0\1\0\5\0", 6), "failed to process image: the icon directory is truncated"},
  };
  for (const auto& c : cases) {
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image.ok()) << c.what;
    // The wording for a corrupt IHDR comes from the decoder, so only the prefix is fixed.
    if (c.text)
      EXPECT_EQ(image.error(), c.text) << c.what;
    else
      EXPECT_TRUE(image.error().starts_with("failed to process image: ")) << c.what << ": " << image.error();
  }
}

TEST(DecodeImageFile, ReadsThenDecodes) {
  auto image = decode_image_file(kFixtures + "rgba.png");
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->rgba, source_pixels(false));
}

// What the calling thread has read so far, from files, pipes and sockets alike.
uint64_t bytes_read_by_this_thread() {
  // Each line is "key: value", with the colon part of the key token. rchar counts bytes handed
  // back by read-like calls for this thread only, cache hits included.
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no read count in /proc/thread-self/io";
  return 0;
}

// Refused by its size alone: reading it first would end in the same refusal, after
// 40 MiB of reading and memory.
TEST(DecodeImageFile, AFileLargerThanAnyPictureIsNotRead) {
  // The pid in the name keeps concurrent runs from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("image-large-" + std::to_string(getpid()) + ".png");
  {
    std::ofstream out(path, std::ios::binary);
    out << fixture("rgba.png");
  }
  // 41943040 + 1 bytes going by the expected message, i.e. 10 bytes per allowed pixel plus one;
  // the PNG stays at the front, followed by zeros.
  std::filesystem::resize_file(path, kMaxImageFileBytes + 1);  // sparse: nothing is written
  uint64_t before = bytes_read_by_this_thread();
  auto image = decode_image_file(path.string());
  // Under 64 KiB (65536 bytes) read, where reading the file would take over 40 MiB.
  EXPECT_LT(bytes_read_by_this_thread() - before, uint64_t(64) << 10) << "the file was read";
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), "failed to process image: the file holds 41943041 bytes, more than a picture of 4194304 "
                           "pixels takes");
  // At exactly the bound the file is read, and the PNG decodes even with zero padding after its
  // end.
  std::filesystem::resize_file(path, kMaxImageFileBytes);  // at the bound: read and decoded
  EXPECT_TRUE(decode_image_file(path.string()).ok());
  std::filesystem::remove(path);
}

TEST(DecodeImageFile, ReadFailuresCarryTheSystemText) {
  auto dir = std::filesystem::temp_directory_path() / ("image-read-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the text is on disk before any
  // read.
  std::ofstream(dir / "notes.txt") << "not a picture";
  // Read failures give bare system text (ENOENT 2, EISDIR 21, ENOTDIR 20) with no prefix; only a
  // readable file that is not an image gets the decoder prefix.
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "missing.png").string(), "No such file or directory (os error 2)"},
      {dir.string(), "Is a directory (os error 21)"},
      {(dir / "notes.txt/x.png").string(), "Not a directory (os error 20)"},
      {(dir / "notes.txt").string(), "failed to process image: The image format could not be determined"},
  };
  for (const auto& [path, text] : cases) {
    auto image = decode_image_file(path);
    ASSERT_FALSE(image.ok()) << path;
    EXPECT_EQ(image.error(), text) << path;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavro::services
