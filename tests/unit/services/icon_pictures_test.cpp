// Icons given as image values are made ready on a worker: every form decoded or looked up,
// scaled to the use's side, failures kept for the call; the call then finds them by value.
#include "services/image/icon_pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace tavro::services {
namespace {

const std::string kFixtures = TAVRO_SOURCE_DIR "/tests/fixtures/image/";

std::vector<uint8_t> file_bytes(const std::string& name) {
  auto contents = read_whole_file(kFixtures + name);
  EXPECT_TRUE(contents.ok()) << name;
  return contents.ok() ? std::vector<uint8_t>(contents->begin(), contents->end()) : std::vector<uint8_t>();
}

// The PNG fixture with its header claiming another size: refused before its pixels are read.
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height) {
  auto bytes = file_bytes("rgba.png");
  for (int k = 0; k < 4; ++k) {
    bytes[16 + k] = uint8_t(width >> (8 * (3 - k)));
    bytes[20 + k] = uint8_t(height >> (8 * (3 - k)));
  }
  return bytes;
}

PageImage blank(uint32_t width, uint32_t height) {
  return PageImage{std::vector<uint8_t>(size_t(width) * height * 4, 0x80), width, height};
}

TEST(LoadIconPicture, EveryFormScaledToTheSideOrRefusedWithItsText) {
  runtime::PageResourceTable table;
  auto held = table.add(std::make_shared<PageImage>(blank(300, 30)));
  const struct {
    const char* what;
    ImageValue value;
    int width, height;  // 0: refused with `error`
    std::string error;
  } cases[] = {
      {"a file", ImageFromPath{kFixtures + "rgba.png"}, 3, 2, ""},
      {"a file's bytes", ImageFromBytes{file_bytes("icon-png.ico")}, 64, 64, ""},
      {"an image id, wide", ImageFromRid{held}, 64, 6, ""},
      {"raw pixels, tall", ImageFromRgba{blank(10, 100)}, 6, 64, ""},
      {"raw pixels that fit", ImageFromRgba{blank(64, 64)}, 64, 64, ""},
      {"bytes declaring 12000 x 12000", ImageFromBytes{png_claiming(12000, 12000)}, 0, 0,
       "failed to process image: the image declares 12000x12000 pixels, more than the 4194304 a picture may have"},
      {"a missing file", ImageFromPath{"/nonexistent/x.png"}, 0, 0, "No such file or directory (os error 2)"},
      {"an unknown id", ImageFromRid{held + 1}, 0, 0, runtime::invalid_resource_text(held + 1)},
      {"raw pixels of the wrong length", ImageFromRgba{PageImage{{1, 2, 3}, 1, 1}}, 0, 0,
       "failed to process image: 3 bytes of RGBA data for an image of 1x1, which needs 4"},
  };
  for (const auto& c : cases) {
    auto picture = load_icon_picture(c.value, table, 64);
    if (c.width == 0) {
      ASSERT_FALSE(picture.ok()) << c.what;
      EXPECT_EQ(picture.error(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(picture.ok()) << c.what << ": " << picture.error();
    EXPECT_EQ(gdk_pixbuf_get_width(picture->get()), c.width) << c.what;
    EXPECT_EQ(gdk_pixbuf_get_height(picture->get()), c.height) << c.what;
  }
}

TEST(PreparedIcons, MadeBeforeTheCallAndFoundByTheValueItGave) {
  auto copy = std::filesystem::temp_directory_path() / ("prepared-" + std::to_string(getpid()) + ".png");
  std::filesystem::copy_file(kFixtures + "rgba.png", copy, std::filesystem::copy_options::overwrite_existing);
  runtime::PageResourceTable table;
  auto held = table.add(std::make_shared<PageImage>(blank(2, 2)));
  const Json bytes = file_bytes("rgb.png");
  const Json huge = png_claiming(12000, 12000);
  Json body = {{"rid", 1},
               {"items", Json::array({Json{{"text", "a"}, {"icon", copy.string()}},
                                      Json{{"text", "b"}, {"icon", "Add"}},
                                      Json{{"text", "c"}, {"icon", bytes}},
                                      Json{{"text", "d"}, {"icon", huge}},
                                      Json{{"text", "e"}, {"icon", held}},
                                      Json{{"text", "f"}, {"icon", Json{{"about", "not an image"}}}}})},
               {"text", "not an icon.png"}};
  auto icons = PreparedIcons::collect(body, [](const Json& v) { return v != "Add"; });
  EXPECT_EQ(icons.find(ImageFromPath{"Add"}), nullptr);
  EXPECT_EQ(icons.find(ImageFromPath{"not an icon.png"}), nullptr);
  icons.prepare(table, 64);
  // Once made, neither the file nor the table entry is needed any more.
  std::filesystem::remove(copy);
  (void)table.close(held);

  auto from = [&](ImageValue value) { return icons.find(value); };
  auto* read = from(ImageFromPath{copy.string()});
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(read->ok()) << read->error();
  EXPECT_EQ(gdk_pixbuf_get_width(read->value().get()), 3);
  auto* decoded = from(ImageFromBytes{file_bytes("rgb.png")});
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(decoded->ok());
  auto* refused = from(ImageFromBytes{png_claiming(12000, 12000)});
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->error(),
            "failed to process image: the image declares 12000x12000 pixels, more than the 4194304 a picture may have");
  auto* looked_up = from(ImageFromRid{held});
  ASSERT_NE(looked_up, nullptr);
  ASSERT_TRUE(looked_up->ok()) << looked_up->error();
  EXPECT_EQ(gdk_pixbuf_get_width(looked_up->value().get()), 2);
  EXPECT_EQ(from(ImageFromBytes{{1, 2, 3}}), nullptr);

  EXPECT_EQ(prepared_icons(), nullptr);
  {
    UsePreparedIcons use(&icons);
    EXPECT_EQ(prepared_icons(), &icons);
  }
  EXPECT_EQ(prepared_icons(), nullptr);
}

}  // namespace
}  // namespace tavro::services
