// Tray picture files and the tray commands that need no tray on the desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../../../support/main_loop.h"
#include "../../../support/toolkit_display.h"
#include "../service_call.h"
#include "runtime/main_thread.h"
#include "services/image/page_image.h"
#include "services/tray/appindicator.h"
#include "services/tray/icon_file.h"
#include "services/tray/tray_service.h"

namespace tavro::services {
namespace {

namespace fs = std::filesystem;
using testing::answered_json;
using testing::rejected_with;
using testing::ServiceCall;

// Makes a 2x2 picture with an alpha channel filled with one colour, small enough to check after a
// round trip through a file.
GObj<GdkPixbuf> picture() {
  GObj<GdkPixbuf> p(adopt_ref, gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
  gdk_pixbuf_fill(p.get(), 0xff0000ff);
  return p;
}

// Creates a scratch folder named after the process id and a label, so two folders in one test or
// concurrent runs do not collide; the folder and its contents are removed when the object goes.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& name = "a")
      : path(fs::temp_directory_path() / ("tray-test-" + std::to_string(getpid()) + "-" + name)) {
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
};

// Gives where an IconFile's picture lives: its folder, its name and a .png extension.
std::string path_of(const tray::IconFile& file) { return file.folder() + "/" + file.name() + ".png"; }

TEST(IconFile, FreshPrivateFileForEachPicture) {
  TempFolder folder;
  std::string first, second;
  {
    auto file = tray::IconFile::write(picture().get(), folder.path.string());
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ((*file)->folder(), folder.path.string());
    first = path_of(**file);
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    // Only the permission bits are compared: the picture file must be readable and writable by its
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    GErrorPtr error;
    // Decoding the file back shows that a real PNG of the picture was written, not just a file
    // with the right name.
    GObj<GdkPixbuf> back(adopt_ref, gdk_pixbuf_new_from_file(first.c_str(), out(error)));
    ASSERT_TRUE(back) << error_text(error);
    EXPECT_EQ(gdk_pixbuf_get_width(back.get()), 2);

    // The same picture elsewhere: a file of its own, the first one untouched.
    TempFolder other("b");
    // The target folder "sub" does not exist yet; copy_to creates it, and it outlives the copy.
    auto copy = (*file)->copy_to((other.path / "sub").string());
    ASSERT_TRUE(copy.ok()) << copy.error();
    second = path_of(**copy);
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::file_size(first), fs::file_size(second));
    EXPECT_TRUE(fs::exists(first));
    // Dropping the copy's holder destroys that IconFile, which deletes its file.
    copy->reset();
    EXPECT_FALSE(fs::exists(second));  // each file goes with its holder
    EXPECT_TRUE(fs::exists(other.path / "sub"));  // the page's folder stays
  }
  // Leaving the scope drops the first file, yet a folder the caller supplied is kept.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(folder.path));
}

TEST(IconFile, PrivateFolderGoesWithTheFile) {
  std::string folder;
  {
    // With no folder given, IconFile makes a private folder with mode 0700 and removes it along
    // with the file.
    auto file = tray::IconFile::write(picture().get(), std::nullopt);
    ASSERT_TRUE(file.ok()) << file.error();
    folder = (*file)->folder();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto copy = (*file)->copy_to(std::nullopt);
    ASSERT_TRUE(copy.ok()) << copy.error();
    // A copy with no folder gets its own private folder rather than sharing the original's.
    EXPECT_NE((*copy)->folder(), folder);
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(IconFile, FolderThatIsAFileFails) {
  TempFolder folder;
  fs::path blocker = folder.path / "file";
  { std::ofstream(blocker.string()) << "x"; }
  auto written = tray::IconFile::write(picture().get(), blocker.string());
  ASSERT_FALSE(written.ok());
  // A regular file where the folder should be makes the write fail, and the operating system's
  // reason is passed on in the error.
  EXPECT_EQ(written.error(), "tray icon error: Not a directory (os error 20)");
}

TEST(TrayService, CommandsThatNeedNoIcon) {
  ServiceCall f;
  auto service = make_tray_service(f.page_bridge);
  auto run = [&](const char* command, const char* json) { return f.run(service, command, json); };
  // Looking up an id with no tray answers null, while removing one is refused.
  EXPECT_TRUE(answered_json(run("get_by_id", R"({"id": "t"})"), nullptr));
  EXPECT_TRUE(rejected_with(run("remove_by_id", R"({"id": "t"})"), "Can't find a tray associated with this id: t"));
  EXPECT_TRUE(rejected_with(run("set_visible", R"({"rid": 42, "visible": true})"), "The resource id 42 is invalid."));
  EXPECT_TRUE(rejected_with(run("set_show_menu_on_left_click", R"({"rid": 42, "onLeft": true})"),
                            "The resource id 42 is invalid."));
  // One byte of RGBA cannot fill a 1x1 picture, which needs 1 x 1 x 4 = 4 bytes.
  EXPECT_TRUE(rejected_with(run("new", R"({"options": {"icon": {"rgba": [1], "width": 1, "height": 1}}})"),
                            "failed to process image: 1 bytes of RGBA data for an image of 1x1, which needs 4"));
  EXPECT_TRUE(rejected_with(run("new", R"({"options": {"title": 5}})"),
                            "invalid args `options` for command `new`: expected a string, found the number 5"));
  // set_badge is not a command this service takes.
  EXPECT_FALSE(run("set_badge", "{}").handled);
}

// The test's thread stands for the main thread: a picture decoded, scaled, encoded or
// written there stops the process (thread checks). The files show what the tray was given.
TEST(TrayService, PicturesAreMadeAndWrittenOffTheMainThread) {
  TAVRO_OPEN_TOOLKIT_OR_SKIP("no display for the tray's menu");
  if (auto loaded = tray::load_appindicator(); !loaded) TAVRO_CANNOT_RUN(loaded.error());
  // Marks the test's thread as the main thread, so the thread checks can catch picture work done
  // on it.
  runtime::init_main_thread();
  ServiceCall f;
  auto service = make_tray_service(f.page_bridge);
  auto run = [&](const char* command, Json body) { return f.run(service, command, runtime::Body(std::move(body))); };
  TempFolder first("first"), second("second");
  // Lists the width and height of each file in a folder, or -1 for a file that does not decode; an
  // empty list means the folder holds no picture.
  auto pictures = [](const TempFolder& folder) {
    std::vector<std::pair<int, int>> sizes;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
      GObj<GdkPixbuf> p(adopt_ref, gdk_pixbuf_new_from_file(entry.path().c_str(), nullptr));
      sizes.emplace_back(p ? gdk_pixbuf_get_width(p.get()) : -1, p ? gdk_pixbuf_get_height(p.get()) : -1);
    }
    return sizes;
  };
  using Sizes = std::vector<std::pair<int, int>>;
  auto png = read_whole_file(TAVRO_SOURCE_DIR "/tests/fixtures/image/rgba.png");
  ASSERT_TRUE(png.ok());
  const Json bytes = std::vector<uint8_t>(png->begin(), png->end());
  Json huge = bytes;
  // Overwrites the PNG header's width and height, four big-endian bytes each from offsets 16 and
  // 20, with 12000. For example, k=2 writes 12000 >> 8 = 46 and k=3 writes 12000 & 0xff = 224, and
  // 46 x 256 + 224 = 12000.
  for (int k = 0; k < 4; ++k) huge[16 + k] = huge[20 + k] = (12000 >> (8 * (3 - k))) & 0xff;

  auto made = run("new", Json{{"options", {{"id", "t"}, {"icon", bytes}, {"tempDirPath", first.path.string()}}}});
  ASSERT_TRUE(made.reply && std::holds_alternative<runtime::ReplyJson>(*made.reply));
  Json ref = Json::parse(std::get<runtime::ReplyJson>(*made.reply).text);
  // The reply is a pair: the new resource id first, then the tray's id.
  EXPECT_EQ(ref[1], "t");
  EXPECT_EQ(pictures(first), (Sizes{{3, 2}}));
  Json rid = {{"rid", ref[0]}};

  Json large = rid;
  // Builds a 512x128 picture of 262144 bytes, each set to 7.
  large["icon"] = Json{{"rgba", Json(std::vector<uint8_t>(512 * 128 * 4, 7))}, {"width", 512}, {"height", 128}};
  // The folder is listed right after the answer, so the scaled file must already be written by
  // then.
  EXPECT_TRUE(answered_json(run("set_icon", large), nullptr));
  EXPECT_EQ(pictures(first), (Sizes{{256, 64}}));  // scaled, and the file before is gone

  Json moved = rid;
  moved["path"] = second.path.string();
  // Moving the folder writes the current picture into the new folder and removes it from the old
  // one.
  EXPECT_TRUE(answered_json(run("set_temp_dir_path", moved), nullptr));
  EXPECT_EQ(pictures(first), Sizes{});
  EXPECT_EQ(pictures(second), (Sizes{{256, 64}}));
  // The tray library's fallback reads the folder from the icon theme's search path.
  auto searched = [](const TempFolder& folder) {
    gchar** paths = nullptr;
    gint count = 0;
    // The search path comes back as a copy the caller owns, hence the g_strfreev below.
    gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
    bool found = false;
    for (gint i = 0; i < count; ++i) found = found || folder.path.string() == paths[i];
    g_strfreev(paths);
    return found;
  };
  EXPECT_TRUE(searched(second));
  EXPECT_FALSE(searched(first));

  Json refused = rid;
  refused["icon"] = huge;
  // 12000 x 12000 = 144000000 pixels is far over the limit of 4194304, which is 2048 x 2048, so
  // the declared size alone is enough to refuse.
  EXPECT_TRUE(rejected_with(run("set_icon", refused), "failed to process image: the image declares 12000x12000 pixels, "
                                                       "more than the 4194304 a picture may have"));
  EXPECT_TRUE(rejected_with(run("new", Json{{"options", {{"icon", huge}}}}),
                            "failed to process image: the image declares 12000x12000 pixels, more than the 4194304 a "
                            "picture may have"));
  EXPECT_EQ(pictures(second), (Sizes{{256, 64}}));  // the refusals left the picture as it was

  Json cleared = rid;
  // A null icon clears the picture and deletes its file.
  cleared["icon"] = nullptr;
  EXPECT_TRUE(answered_json(run("set_icon", cleared), nullptr));
  EXPECT_EQ(pictures(second), Sizes{});
  // The template flag still writes the 3x2 picture into the current folder.
  EXPECT_TRUE(answered_json(run("set_icon_with_as_template", Json{{"rid", ref[0]}, {"icon", bytes}, {"asTemplate", true}}),
                            nullptr));
  EXPECT_EQ(pictures(second), (Sizes{{3, 2}}));
  EXPECT_TRUE(answered_json(run("remove_by_id", Json{{"id", "t"}}), nullptr));
  EXPECT_EQ(pictures(second), Sizes{});  // the file went with the icon
  // The indicator is let go on the main thread after the answer; its folder leaves the path then.
  (void)test::run_main_context_until([&] { return !searched(second); });
  EXPECT_FALSE(searched(second));
}

}  // namespace
}  // namespace tavro::services
