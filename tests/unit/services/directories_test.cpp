/*
 * Checks how numbered directory codes map to paths from XDG variables, the user-dirs.dirs file and
 * fallbacks, and how a relative path is joined to them. The DirectoryTable fixture clears every
 * variable in kVariables, points HOME at a fresh temporary tree and restores the saved values
 * afterwards, so each test sets only what it needs. Separate tests cover finding the resource
 * directory, parsing user-dirs text and the error text for a code outside the range.
 */
#include "services/path/directories.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace tavro::services {
namespace {

namespace fs = std::filesystem;

// These are the variables the fixture saves, clears and restores; any other variable keeps the
// runner's own value during the tests.
const char* const kVariables[] = {"HOME",       "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",
                                  "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "TMPDIR",          "APPDIR"};

// A made-up home with every variable we read under the test's control.
class DirectoryTable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      if (const char* value = getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
    // The tree name carries the process id, so test processes running side by side use separate
    // trees. Only .config is created, so the other expected paths are derived without existing on
    // disk.
    root_ = fs::temp_directory_path() / ("dirs-" + std::to_string(getpid()));
    home_ = (root_ / "home").string();
    fs::create_directories(home_ + "/.config");
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : kVariables) {
      auto it = saved_.find(name);
      if (it == saved_.end())
        unsetenv(name);
      else
        setenv(name, it->second.c_str(), 1);
    }
    fs::remove_all(root_);
  }
  void write_user_dirs(const std::string& dir, const std::string& contents) {
    fs::create_directories(dir);
    std::ofstream(dir + "/user-dirs.dirs") << contents;
  }
  // Turns a result into one comparable string, the path on success or the error text after an
  // "error: " prefix, so expected values can name either outcome.
  std::string at(uint16_t code, std::optional<std::string> path = std::nullopt) {
    auto r = resolve_directory(static_cast<BaseDirectory>(code), path);
    return r.ok() ? r.value() : "error: " + r.error();
  }

  std::map<std::string, std::string> saved_;
  fs::path root_;
  std::string home_;
};

constexpr const char* kUserDirs =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
    "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
    "XDG_MUSIC_DIR=\"/srv/music\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
    "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";

// With only HOME, a user-dirs file and XDG_RUNTIME_DIR set, each code falls back to its home
// default. Codes 13 to 17 add the app.tavro.desktop folder, and code 17 puts logs under the data
// one. Code 11 is left out, and code 1 shows that an absolute entry in the file is kept as
// written.
TEST_F(DirectoryTable, EveryCodeFromHomeAlone) {
  write_user_dirs(home_ + "/.config", kUserDirs);
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  const std::string h = home_;
  const std::map<uint16_t, std::string> expected = {
      {1, "/srv/music"},
      {2, h + "/.cache"},
      {3, h + "/.config"},
      {4, h + "/.local/share"},
      {5, h + "/.local/share"},
      {6, h + "/Documents"},
      {7, h + "/Downloads"},
      {8, h + "/Pictures"},
      {9, h + "/Public"},
      {10, h + "/Videos"},
      {12, "/tmp"},
      {13, h + "/.config/app.tavro.desktop"},
      {14, h + "/.local/share/app.tavro.desktop"},
      {15, h + "/.local/share/app.tavro.desktop"},
      {16, h + "/.cache/app.tavro.desktop"},
      {17, h + "/.local/share/app.tavro.desktop/logs"},
      {18, h + "/Desktop"},
      {19, h + "/.local/bin"},
      {20, h + "/.local/share/fonts"},
      {21, h},
      {22, "/run/user/1000"},
      {23, h + "/Templates"},
  };
  for (const auto& [code, dir] : expected) EXPECT_EQ(at(code), dir) << "code " << code;
}

// Absolute values replace the home defaults, and the app and font paths follow the replaced base,
// so XDG_DATA_HOME=/data gives fonts at /data/fonts.
TEST_F(DirectoryTable, AbsoluteVariablesOverride) {
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("XDG_CACHE_HOME", "/cache", 1);
  setenv("XDG_BIN_HOME", "/bin2", 1);
  setenv("TMPDIR", "/scratch", 1);
  const std::pair<uint16_t, const char*> cases[] = {
      {2, "/cache"}, {3, "/cfg"}, {4, "/data"}, {5, "/data"}, {12, "/scratch"}, {13, "/cfg/app.tavro.desktop"},
      {14, "/data/app.tavro.desktop"}, {16, "/cache/app.tavro.desktop"}, {17, "/data/app.tavro.desktop/logs"},
      {19, "/bin2"}, {20, "/data/fonts"},
  };
  for (const auto& [code, dir] : cases) EXPECT_EQ(at(code), dir) << "code " << code;
}

// Each bad value is set for all six variables at once, and the defaults must come back.
// XDG_RUNTIME_DIR has no fallback, so code 22 becomes an unknown path, and "~/x" counts as not
// absolute.
TEST_F(DirectoryTable, RelativeOrEmptyVariablesAreIgnored) {
  for (const char* value : {"relative/dir", "", "~/x"}) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_BIN_HOME", "TMPDIR",
                             "XDG_RUNTIME_DIR"})
      setenv(name, value, 1);
    EXPECT_EQ(at(3), home_ + "/.config") << value;
    EXPECT_EQ(at(4), home_ + "/.local/share") << value;
    EXPECT_EQ(at(2), home_ + "/.cache") << value;
    EXPECT_EQ(at(19), home_ + "/.local/bin") << value;
    EXPECT_EQ(at(12), "/tmp") << value;
    EXPECT_EQ(at(22), "error: unknown path") << value;
  }
}

// The user-dirs file is read from the resolved config directory, so setting XDG_CONFIG_HOME
// switches which file is used, while $HOME in the file still expands to the home.
TEST_F(DirectoryTable, UserDirectoriesComeFromTheConfigDirectory) {
  write_user_dirs(home_ + "/.config", "XDG_MUSIC_DIR=\"$HOME/from-home-config\"\n");
  write_user_dirs(root_.string() + "/cfg", "XDG_MUSIC_DIR=\"$HOME/from-xdg-config\"\n");
  EXPECT_EQ(at(1), home_ + "/from-home-config");
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  EXPECT_EQ(at(1), home_ + "/from-xdg-config");
}

TEST_F(DirectoryTable, MissingUserDirectoriesAreUnknown) {
  // No file at all.
  for (uint16_t code : {1, 6, 7, 8, 9, 10, 18, 23}) EXPECT_EQ(at(code), "error: unknown path") << code;
  // A file without the entry.
  write_user_dirs(home_ + "/.config", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(at(18), home_ + "/Desktop");
  EXPECT_EQ(at(10), "error: unknown path");
}

// An empty HOME is passed over and the home comes from the account database; the config directory
// then follows that home.
TEST_F(DirectoryTable, HomeFallsBackToThePasswordDatabase) {
  setenv("HOME", "", 1);
  auto home = at(21);
  EXPECT_FALSE(home.starts_with("error")) << home;
  EXPECT_NE(home, "");
  EXPECT_EQ(at(3), home + "/.config");
}

// A relative path is joined under the directory and an absolute path replaces it. A trailing slash
// on the base is not doubled, and an unknown base stays an error even when a path is given.
TEST_F(DirectoryTable, PathIsAddedToTheDirectory) {
  const std::string data = home_ + "/.local/share/app.tavro.desktop";
  EXPECT_EQ(at(14, "x/y.json"), data + "/x/y.json");
  EXPECT_EQ(at(14, "/etc/hosts"), "/etc/hosts");
  setenv("XDG_DATA_HOME", "/data/", 1);
  EXPECT_EQ(at(4, "a"), "/data/a");  // no doubled separator
  EXPECT_EQ(at(22, "x"), "error: unknown path");
}

// Paths joined to the resource directory, code 11, cannot leave it. Each .. becomes _up_, an
// absolute path goes under _root_, and . or empty parts are dropped, so ./a/./b/../../.. becomes
// a/b/_up_/_up_/_up_.
TEST_F(DirectoryTable, ResourcePathsStayInside) {
  setenv("APPDIR", "/tmp/.mount_tavro", 1);
  const std::string res = at(11);
  ASSERT_FALSE(res.starts_with("error")) << res;
  const std::pair<const char*, std::string> cases[] = {
      {"../a", res + "/_up_/a"},
      {"/etc/passwd", res + "/_root_/etc/passwd"},
      {"./a/./b/../../..", res + "/a/b/_up_/_up_/_up_"},
      {"icons//x.png", res + "/icons/x.png"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(at(11, in), out) << in;
}

// Expects the lookup order lib/Tavro beside the executable's bin folder, then APPDIR's
// usr/lib/Tavro, then /usr/lib/Tavro. A linked folder beside the program wins and is given with
// its links resolved. APPDIR is saved and restored by hand because this test has no fixture.
TEST(ResourceDirectory, BesideTheExecutableThenAppImageThenSystem) {
  fs::path root = fs::temp_directory_path() / ("resdir-" + std::to_string(getpid()));
  fs::create_directories(root / "opt/bin");
  fs::create_directories(root / "real/Tavro");
  const std::string exe = (root / "opt/bin/tavro").string();
  const char* appdir = getenv("APPDIR");
  std::optional<std::string> saved_appdir = appdir ? std::optional<std::string>(appdir) : std::nullopt;

  unsetenv("APPDIR");
  EXPECT_EQ(resource_dir_for(exe), "/usr/lib/Tavro");
  setenv("APPDIR", "/tmp/.mount_x", 1);
  EXPECT_EQ(resource_dir_for(exe), "/tmp/.mount_x/usr/lib/Tavro");
  // A lib folder beside the program wins, with its links resolved.
  fs::create_directories(root / "opt/lib");
  fs::create_directory_symlink(root / "real/Tavro", root / "opt/lib/Tavro");
  EXPECT_EQ(resource_dir_for(exe), fs::canonical(root / "real/Tavro").string());

  if (saved_appdir)
    setenv("APPDIR", saved_appdir->c_str(), 1);
  else
    unsetenv("APPDIR");
  fs::remove_all(root);
}

// Reads one key from user-dirs text, with /h as the home. Spaces, a carriage return and missing
// quotes are accepted, escaped quotes are unescaped, and the last of repeated keys wins. Commented
// lines, relative values, $HOME followed by more letters, and keys that only begin with the name
// give nothing.
TEST(UserDirsFile, Parsing) {
  const struct {
    const char* contents;
    std::optional<const char*> music;
  } cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/h/Music"},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", "/h"},
      {"XDG_MUSIC_DIR=\"/abs/music\"", "/abs/music"},
      {"  XDG_MUSIC_DIR = \"$HOME/Spaced\"  \r\n", "/h/Spaced"},
      {"XDG_MUSIC_DIR=$HOME/Bare\n", "/h/Bare"},
      {"XDG_MUSIC_DIR=\"$HOME/My \\\"Tunes\\\"\"\n", "/h/My \"Tunes\""},
      {"XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"\n", "/h/B"},
      {"# XDG_MUSIC_DIR=\"$HOME/Commented\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"Music\"\n", std::nullopt},  // relative: not allowed
      {"XDG_MUSIC_DIR=\"$HOMEWORK\"\n", std::nullopt},
      {"XDG_MUSIC_DIRS=\"$HOME/x\"\nXDG_VIDEOS_DIR=\"$HOME/v\"\n", std::nullopt},
      {"garbage line\nXDG_MUSIC_DIR=\"$HOME/ok\"", "/h/ok"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = user_dir_from_file(c.contents, "XDG_MUSIC_DIR", "/h");
    if (c.music) {
      ASSERT_TRUE(found) << c.contents;
      EXPECT_EQ(*found, *c.music) << c.contents;
    } else {
      EXPECT_FALSE(found) << c.contents << " gave " << *found;
    }
  }
}

// The text lists every valid code from 1 to 23, and both 0 and 24 fall outside that range.
TEST(DirectoryCodes, OutOfRangeText) {
  EXPECT_EQ(invalid_directory_code_text(0),
            "invalid value: 0, expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "
            "20, 21, 22, 23");
  EXPECT_TRUE(invalid_directory_code_text(24).starts_with("invalid value: 24, expected one of: 1, 2,"));
}

}  // namespace
}  // namespace tavro::services
