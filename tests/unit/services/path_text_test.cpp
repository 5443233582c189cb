/*
 * Tests the text-only path functions behind the service: joining, normalizing, resolving, dirname,
 * extname, basename, absoluteness and splitting into components. Only "/" separates parts; a
 * backslash is ordinary except at the end, where it counts as a trailing separator. The three name
 * functions return Result with one fixed failure text each. The scratch fixture changes the
 * process working directory, and TearDown moves back before deleting it.
 */
#include "services/path/path_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace tavro::services {
namespace {

using Paths = std::vector<std::string>;

struct JoinCase {
  Paths in;
  const char* out;
};

TEST(PathText, Join) {
  // A ".." that cannot fold is kept unless a root is above it: "/", "..", "a" gives "/a".
  const JoinCase cases[] = {
      {{"a", "", "b"}, "a/b"},
      {{"/usr", "../etc"}, "/etc"},
      {{"a", "/b"}, "a/b"},  // a later absolute part does not restart the path
      {{}, "."},
      {{"..", "a"}, "../a"},  // a leading ".." is kept
      {{"..", "..", "a"}, "../../a"},
      {{"a", "..", ".."}, ".."},
      {{"/", "..", "a"}, "/a"},  // nothing above the root
      {{"a/", "b//", "./c"}, "a/b/c"},
      {{"a", ".."}, "."},
      {{"a\\", "b"}, "a\\b"},  // a trailing backslash already separates
      {{"", ""}, "."},
  };
  for (const auto& c : cases) {
    std::string label;
    // Brackets make empty parts visible in the failure label, as "[a][][b]".
    for (const auto& p : c.in) label += "[" + p + "]";
    EXPECT_EQ(join_paths(c.in), c.out) << label;
  }
}

TEST(PathText, Normalize) {
  // A trailing separator in the input is kept in the output, an empty result becomes ".", and
  // "/.." stays at "/".
  const std::pair<const char*, const char*> cases[] = {
      {"a/./b/../c/", "a/c/"},
      {"", "."},
      {".", "."},
      {"..", ".."},
      {"a/..", "."},
      {"/", "/"},
      {"./", "./"},
      {"//a//b", "/a/b"},
      {"/..", "/"},
      {"/../a/", "/a/"},
      {"../../a/..", "../.."},
      {"a/../../b", "../b"},
      {"./a", "a"},
      {"a\\", "a\\/"},  // "\" is ordinary, but a trailing one counts as a trailing separator
      {"x/y/z", "x/y/z"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << "[" << in << "]";
}

TEST(PathText, ResolveFromAGivenDirectory) {
  const struct {
    const char* cwd;
    Paths in;
    const char* out;
  } cases[] = {
      {"/home/u", {"/tmp", "x", "..", "y"}, "/tmp/y"},
      {"/home/u", {}, "/home/u"},
      {"/home/u", {"a", "./b/"}, "/home/u/a/b"},
      {"/home/u", {"../../../.."}, "/"},
      {"/", {"a", "/b", "c"}, "/b/c"},  // an absolute text restarts
      {"/home/u", {""}, "/home/u"},
      {"/home/u", {"a\\b", "c"}, "/home/u/a\\b/c"},
  };
  // The working directory is passed in, so the results do not depend on the process; "../../../.."
  // from /home/u stops at "/".
  for (const auto& c : cases) EXPECT_EQ(resolve_paths_from(c.cwd, c.in), c.out) << c.cwd;
}

// Runs a body inside a scratch directory and comes back afterwards.
class PathResolveInScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    scratch_ = std::filesystem::temp_directory_path() / ("path-text-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch_);
    // Entering the scratch directory makes the working directory a known, removable path.
    std::filesystem::current_path(scratch_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(scratch_);
  }
  std::filesystem::path home_, scratch_;
};

TEST_F(PathResolveInScratch, ResolveStartsFromTheWorkingDirectory) {
  // Read after SetUp, so this is the scratch directory.
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(resolve_paths({}).value(), cwd);
  EXPECT_EQ(resolve_paths({"a", "b/..", "c"}).value(), cwd + "/a/c");
  EXPECT_EQ(resolve_paths({"/etc", "x"}).value(), "/etc/x");
}

TEST_F(PathResolveInScratch, ResolveReportsALostWorkingDirectory) {
  // The empty directory can be removed while it is the working directory; asking for the working
  // directory then fails with ENOENT.
  std::filesystem::remove(scratch_);  // we are still inside it
  auto r = resolve_paths({"x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to read current dir: No such file or directory (os error 2)");
}

using Answer = std::optional<const char*>;  // nullopt: the call fails

// A nullopt answer means the call must fail with the shared `failure` text.
void expect_answers(Result<std::string> (*fn)(std::string_view),
                    std::initializer_list<std::pair<const char*, Answer>> cases, const char* failure) {
  for (const auto& [in, out] : cases) {
    auto r = fn(in);
    if (out) {
      ASSERT_TRUE(r.ok()) << in;
      EXPECT_EQ(r.value(), *out) << in;
    } else {
      ASSERT_FALSE(r.ok()) << in;
      EXPECT_EQ(r.error(), failure) << in;
    }
  }
}

TEST(PathText, Dirname) {
  // ".." is not resolved ("a/.." gives "a") and a trailing "." is dropped ("/a/b/." gives "/a"). A
  // lone name has an empty parent, while "", "/" and "//" fail.
  expect_answers(path_dirname,
                 {{"/a", "/"}, {"a", ""}, {"/", std::nullopt}, {"", std::nullopt}, {"a/b/", "a"}, {"a//b", "a"},
                  {"./a", "."}, {".", ""}, {"/a/b/.", "/a"}, {"a/..", "a"}, {"//", std::nullopt}, {"/a/b/c", "/a/b"}},
                 "path does not have a parent");
}

TEST(PathText, Extname) {
  // A name whose only dot leads it has no extension, "a." has an empty one, and a trailing "/" is
  // ignored.
  expect_answers(path_extname,
                 {{"a.tar.gz", "gz"}, {".bashrc", std::nullopt}, {"a.", ""}, {"dir.d/file", std::nullopt},
                  {"/x/y.png/", "png"}, {"..", std::nullopt}, {"..a", "a"}, {"", std::nullopt}, {"/", std::nullopt}},
                 "path does not have an extension");
}

TEST(PathText, Basename) {
  const struct {
    const char* in;
    std::optional<std::string> ext;
    std::optional<const char*> out;
  } cases[] = {
      {"a/b.txt", ".txt", "b"},
      {"a/b.txt", "txt", "b."},
      {"a/b.txt", ".TXT", "b.txt"},  // byte comparison
      {"a/b.txt", "b.txt", ""},
      {"a/b.txt", std::nullopt, "b.txt"},
      {"a/b/", std::nullopt, "b"},
      {"a/..", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"./", std::nullopt, std::nullopt},
      {"a\\b", std::nullopt, "a\\b"},
      {"/дом/файл.txt", ".txt", "файл"},
  };
  for (const auto& c : cases) {
    // A null pointer means no suffix to strip; a suffix equal to the whole name leaves "".
    auto r = path_basename(c.in, c.ext ? &*c.ext : nullptr);
    if (c.out) {
      ASSERT_TRUE(r.ok()) << c.in;
      EXPECT_EQ(r.value(), *c.out) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error(), "path does not have a basename");
    }
  }
}

TEST(PathText, IsAbsolute) {
  // Absolute means the first byte is "/", so "\a" and "~/a" are relative.
  for (const char* in : {"/", "/a", "//x"}) EXPECT_TRUE(path_is_absolute(in)) << in;
  for (const char* in : {"", "a", "./a", "\\a", "~/a"}) EXPECT_FALSE(path_is_absolute(in)) << in;
}

TEST(PathText, ComponentsKeepOnlyALeadingDot) {
  using K = PathComponent::Kind;
  auto kinds = [](std::string_view path) {
    std::vector<K> out;
    for (const auto& c : path_components(path)) out.push_back(c.kind);
    return out;
  };
  // "." survives only as the first component; inner ".", empty parts and a trailing "/" disappear,
  // while ".." stays as Parent without folding.
  EXPECT_EQ(kinds("./a/./b/"), (std::vector<K>{K::Current, K::Name, K::Name}));
  EXPECT_EQ(kinds("/./a"), (std::vector<K>{K::Root, K::Name}));
  EXPECT_EQ(kinds("a/../.."), (std::vector<K>{K::Name, K::Parent, K::Parent}));
  EXPECT_TRUE(kinds("").empty());
  // Components rejoin with single slashes: a doubled leading "//" yields one root, and no trailing
  // "/" is kept.
  EXPECT_EQ(components_text(path_components("./a//b/")), "./a/b");
  EXPECT_EQ(components_text(path_components("//a/../b")), "/a/../b");
}

}  // namespace
}  // namespace tavro::services
