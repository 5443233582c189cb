// Image files a call names are read before the call runs, and found in memory while it runs.
#include "services/image/preloaded_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "services/image/image_value.h"

namespace tavro::services {
namespace {

const std::string kFixtures = TAVRO_SOURCE_DIR "/tests/fixtures/image/";

TEST(PreloadedImages, ReadsTheIconFilesOfACallBeforeItRuns) {
  auto copy = std::filesystem::temp_directory_path() / ("preloaded-" + std::to_string(getpid()) + ".png");
  std::filesystem::copy_file(kFixtures + "rgba.png", copy, std::filesystem::copy_options::overwrite_existing);
  Json body = {{"rid", 1},
               {"items", Json::array({Json{{"text", "a"}, {"icon", copy.string()}},
                                      Json{{"text", "b"}, {"icon", "Add"}},
                                      Json{{"text", "c"}, {"icon", "/nonexistent/x.png"}}})},
               {"text", "not an icon.png"}};
  auto images = PreloadedImages::collect(body, [](const std::string& text) { return text != "Add"; });
  EXPECT_EQ(images.find("Add"), nullptr);
  EXPECT_EQ(images.find("not an icon.png"), nullptr);
  ASSERT_NE(images.find(copy.string()), nullptr);
  images.load();
  std::filesystem::remove(copy);

  runtime::PageResourceTable table;
  // While installed, the file comes from memory: it is gone from the disk by now.
  {
    UsePreloadedImages use(&images);
    auto image = load_image_value(ImageFromPath{copy.string()}, table);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ((*image)->width, 3u);
    auto missing = load_image_value(ImageFromPath{"/nonexistent/x.png"}, table);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  }
  EXPECT_EQ(preloaded_images(), nullptr);
  EXPECT_FALSE(load_image_value(ImageFromPath{copy.string()}, table).ok());
}

}  // namespace
}  // namespace tavro::services
