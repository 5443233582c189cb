// Brotli streams and the table of built-in pages, including the page compiled into
// this build.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "bridge/assets/builtin_asset_table.h"
#include "bridge/assets/brotli.h"
#include "build_config.h"

namespace tavro::bridge {
namespace {

// Encodes into a buffer sized by the library's worst-case bound plus 16 bytes, then shrinks it to
// the size the encoder reports. A failed encode is recorded as a test failure, but the buffer is
// still returned.
std::vector<unsigned char> compress(const std::string& text, int quality = BROTLI_MAX_QUALITY) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Reads in binary mode so the bytes compare exactly; a file that fails to open records a failure
// and yields an empty string.
std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BrotliDecompress, RoundTripsTextOfEverySize) {
  std::string pseudo_random;
  // A 32-bit linear congruential step; each byte is the value shifted right by 23 and truncated to
  // char, giving 300000 bytes that compress poorly.
  for (unsigned x = 1; pseudo_random.size() < 300000;) {
    x = x * 1103515245u + 12345u;
    pseudo_random += static_cast<char>(x >> 23);
  }
  const std::vector<std::string> inputs = {
      "",
      "a",
      "<!DOCTYPE html><p>Подключение</p>",
      std::string(4 << 20, 'a'),  // far above the compressed size: the buffer must grow many times
      pseudo_random,              // hardly compresses: output about the size of the input
  };
  // Each input is compressed and decoded back; even the empty input must decode to an empty string
  // rather than to nothing.
  for (const auto& input : inputs) {
    auto out = brotli_decompress(compress(input));
    ASSERT_TRUE(out) << "input of " << input.size() << " bytes";
    EXPECT_EQ(*out, input) << "input of " << input.size() << " bytes";
  }
}

// brotli_decompress must give nothing, not partial output, for each of these streams: empty, cut
// to half its length, one with a trailing zero byte, one with a middle byte inverted by XOR with
// 0xFF, and five 0xFF bytes.
TEST(BrotliDecompress, RefusesBrokenStreams) {
  const auto good = compress("<html>" + std::string(5000, 'x') + "</html>");
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0x00);
  auto flipped = good;
  flipped[good.size() / 2] ^= 0xFF;
  const std::vector<unsigned char> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  struct Case {
    const char* name;
    std::vector<unsigned char> stream;
  } cases[] = {
      {"empty input", {}},
      {"truncated", truncated},
      {"stray byte after the end", trailing},
      {"corrupted in the middle", flipped},
      {"not brotli", garbage},
  };
  for (const auto& c : cases) EXPECT_FALSE(brotli_decompress(c.stream)) << c.name;
}

// Keys are matched byte for byte with no path normalization, so a missing slash, changed case, a
// trailing or doubled slash, or "./" all miss. Two reads in a row must give the same text.
TEST(BuiltInAssetTable, LooksKeysUpExactlyAndDecompressesEachRead) {
  const auto page = compress("<!DOCTYPE html>page");
  const auto style = compress("body{}");
  // Two bytes that do not form a complete stream, so the lookup finds the entry but its
  // decompression fails.
  const std::vector<unsigned char> broken = {0x1B, 0x01};
  const EmbeddedAsset assets[] = {
      {"/a.css", style},
      {"/broken.html", broken},
      {"/index.html", page},
  };
  BuiltInAssetTable table(assets);
  EXPECT_TRUE(table.setup_assets().ok());

  EXPECT_EQ(table.get_asset_bytes("/index.html"), "<!DOCTYPE html>page");
  EXPECT_EQ(table.get_asset_bytes("/index.html"), "<!DOCTYPE html>page");  // no state kept between reads
  EXPECT_EQ(table.get_asset_bytes("/a.css"), "body{}");
  for (const char* miss : {"index.html", "/Index.html", "/index.html/", "//index.html", "/./index.html", "", "/"})
    EXPECT_FALSE(table.get_asset_bytes(miss)) << miss;
  EXPECT_FALSE(table.get_asset_bytes("/broken.html")) << "a stream that fails to decompress gives nothing";

  // list_assets returns every key in the order given, the broken entry included.
  EXPECT_EQ(table.list_assets(), (std::vector<std::string>{"/a.css", "/broken.html", "/index.html"}));
  EXPECT_TRUE(table.csp_hashes_for("/index.html").empty());
}

// The single embedded asset must equal public/index.html from the source tree, with its one origin
// placeholder replaced by build::kWebAppOrigin.
TEST(EmbeddedPage, IsTheBootstrapPageWithTheBuildOriginFilledIn) {
  ASSERT_EQ(embedded_assets().size(), 1u);
  EXPECT_EQ(embedded_assets()[0].key, "/index.html");

  std::string expected = read_source_file("public/index.html");
  const std::string placeholder = "@TAVRO_WEB_APP_ORIGIN@";
  size_t at = expected.find(placeholder);
  ASSERT_NE(at, std::string::npos) << "the page's source keeps the origin as a placeholder";
  expected.replace(at, placeholder.size(), build::kWebAppOrigin);
  // The search runs over the already replaced text, so any second copy of the placeholder in the
  // source fails here.
  EXPECT_EQ(expected.find(placeholder), std::string::npos) << "exactly one placeholder";

  BuiltInAssetTable table(embedded_assets());
  auto page = table.get_asset_bytes("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, expected);
  // The stored stream must be under half the size of the decompressed page.
  EXPECT_LT(embedded_assets()[0].compressed.size(), page->size() / 2) << "stored compressed";
}

// Takes the text between the PROD_URL declaration and the next double quote. It must be the build
// origin followed by "/login", and the origin itself must use https.
TEST(EmbeddedPage, SendsTheWindowToTheSignInAddressOfTheBuildOrigin) {
  auto page = BuiltInAssetTable(embedded_assets()).get_asset_bytes("/index.html");
  ASSERT_TRUE(page);
  const std::string declaration = "const PROD_URL = \"";
  size_t start = page->find(declaration);
  ASSERT_NE(start, std::string::npos);
  start += declaration.size();
  size_t end = page->find('"', start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(page->substr(start, end - start), std::string(build::kWebAppOrigin) + "/login");
  EXPECT_TRUE(std::string_view(build::kWebAppOrigin).starts_with("https://"));
}

}  // namespace
}  // namespace tavro::bridge
