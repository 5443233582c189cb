// Tray picture files and the tray commands that need no tray on the desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../service_call.h"
#include "services/tray/icon_file.h"
#include "services/tray/tray_service.h"

namespace tavro::services {
namespace {

namespace fs = std::filesystem;
using testing::answered_json;
using testing::rejected_with;
using testing::ServiceCall;

GObj<GdkPixbuf> picture() {
  GObj<GdkPixbuf> p(adopt_ref, gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
  gdk_pixbuf_fill(p.get(), 0xff0000ff);
  return p;
}

struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("tray-test-" + std::to_string(getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() { fs::remove_all(path); }
};

TEST(IconFile, FreshPrivateFileForEachPicture) {
  TempFolder folder;
  std::string first, second;
  {
    tray::IconFile file;
    ASSERT_TRUE(file.write(picture().get(), folder.path.string()).ok());
    EXPECT_EQ(file.folder(), folder.path.string());
    first = file.folder() + "/" + file.name() + ".png";
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    GError* error = nullptr;
    GObj<GdkPixbuf> back(adopt_ref, gdk_pixbuf_new_from_file(first.c_str(), &error));
    ASSERT_TRUE(back) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(back.get()), 2);

    ASSERT_TRUE(file.write(picture().get(), folder.path.string()).ok());
    second = file.folder() + "/" + file.name() + ".png";
    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(first));  // the picture before is gone
    EXPECT_TRUE(fs::exists(second));
  }
  EXPECT_FALSE(fs::exists(second));  // and the last one with the icon
  EXPECT_TRUE(fs::exists(folder.path));  // the page's folder stays
}

TEST(IconFile, PrivateFolderGoesWithTheIcon) {
  std::string folder;
  {
    tray::IconFile file;
    ASSERT_TRUE(file.write(picture().get(), std::nullopt).ok());
    folder = file.folder();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(IconFile, FolderThatIsAFileFails) {
  TempFolder folder;
  fs::path blocker = folder.path / "file";
  { std::ofstream(blocker.string()) << "x"; }
  tray::IconFile file;
  Status written = file.write(picture().get(), blocker.string());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind("tray icon error: ", 0), 0u) << written.error();
}

TEST(TrayService, CommandsThatNeedNoIcon) {
  ServiceCall f;
  auto service = make_tray_service(f.page_bridge);
  auto run = [&](const char* command, const char* json) { return f.run(service, command, json); };
  EXPECT_TRUE(answered_json(run("get_by_id", R"({"id": "t"})"), nullptr));
  EXPECT_TRUE(rejected_with(run("remove_by_id", R"({"id": "t"})"), "Can't find a tray associated with this id: t"));
  EXPECT_TRUE(rejected_with(run("set_visible", R"({"rid": 42, "visible": true})"), "The resource id 42 is invalid."));
  EXPECT_TRUE(rejected_with(run("set_show_menu_on_left_click", R"({"rid": 42, "onLeft": true})"),
                            "The resource id 42 is invalid."));
  EXPECT_TRUE(rejected_with(run("new", R"({"options": {"icon": {"rgba": [1], "width": 1, "height": 1}}})"),
                            "failed to process image: 1 bytes of RGBA data for an image of 1x1, which needs 4"));
  EXPECT_TRUE(rejected_with(run("new", R"({"options": {"title": 5}})"),
                            "invalid args `options` for command `new`: expected a string, found the number 5"));
  EXPECT_FALSE(run("set_badge", "{}").handled);
}

}  // namespace
}  // namespace tavro::services
