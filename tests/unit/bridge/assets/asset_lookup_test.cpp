// Finding a built-in asset for a requested path: keys, decoding and fallbacks.
#include <gtest/gtest.h>

#include <map>

#include "../../../support/log_capture.h"
#include "bridge/assets/asset_lookup.h"

namespace tavro::bridge {
namespace {

// A table over plain text that records which keys were asked for.
class FakeTable : public context::EmbeddedAssetTable {
 public:
  // get_asset_bytes appends every key it is asked for, found or not, to `asked`, so tests can
  // check the order of lookups; the other overrides return nothing. The std::less<> comparator
  // lets find take a string_view directly.
  explicit FakeTable(std::map<std::string, std::string, std::less<>> assets) : assets_(std::move(assets)) {}
  Status setup_assets() override { return {}; }
  std::optional<std::string> get_asset_bytes(std::string_view key) const override {
    asked.emplace_back(key);
    auto it = assets_.find(key);
    if (it == assets_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> list_assets() const override { return {}; }
  std::vector<std::string> csp_hashes_for(std::string_view) const override { return {}; }

  // This is mutable because the const lookup appends to it.
  mutable std::vector<std::string> asked;

 private:
  std::map<std::string, std::string, std::less<>> assets_;
};

// A minimal HTML document, so that content sniffing has HTML to recognise.
const std::string kPage = "<!DOCTYPE html><title>Tavro</title>";

// A "/" is added only when the path lacks one. Dots, doubled slashes, case and trailing slashes
// pass through unchanged, and "" becomes "/".
TEST(MakeAssetKey, AddsOneLeadingSlashAndNormalisesNothingElse) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"index.html", "/index.html"}, {"/index.html", "/index.html"}, {"", "/"},
      {"/", "/"},                    {"//a", "//a"},                  {"./a/../b", "/./a/../b"},
      {"A/B.HTML", "/A/B.HTML"},     {"a//b/", "/a//b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_asset_key(c.path), c.key) << c.path;
}

// After one leading and one trailing slash are removed, the lookups go in this order: the path,
// the path plus ".html", the path plus "/index.html", then "/index.html". An empty or "/" request
// goes straight to "/index.html". "//about" loses one slash and finds "/about.html", while
// "///about" keeps "//about" and falls back to the root page.
TEST(FindAsset, TriesThePathThenHtmlThenIndexThenTheRootPage) {
  struct Case {
    const char* requested;
    std::vector<std::string> asked;  // keys tried, in order, up to the one that gave bytes
    const char* content;
  } cases[] = {
      {"/index.html", {"/index.html"}, "root"},
      {"", {"/index.html"}, "root"},
      {"/", {"/index.html"}, "root"},
      {"/about", {"/about", "/about.html"}, "about"},
      {"/about/", {"/about", "/about.html"}, "about"},
      {"/docs", {"/docs", "/docs.html", "/docs/index.html"}, "docs"},
      {"/docs/", {"/docs", "/docs.html", "/docs/index.html"}, "docs"},
      {"/app.css", {"/app.css"}, "css"},
      {"/settings", {"/settings", "/settings.html", "/settings/index.html", "/index.html"}, "root"},
      {"/a/b/", {"/a/b", "/a/b.html", "/a/b/index.html", "/index.html"}, "root"},
      // Only one trailing and one leading slash go; the rest stays as asked.
      {"//about", {"/about", "/about.html"}, "about"},
      {"///about", {"//about", "//about.html", "//about/index.html", "/index.html"}, "root"},
      {"/about//", {"/about/", "/about/.html", "/about//index.html", "/index.html"}, "root"},
      {"/./about", {"/./about", "/./about.html", "/./about/index.html", "/index.html"}, "root"},
      {"/About", {"/About", "/About.html", "/About/index.html", "/index.html"}, "root"},
      // Percent-decoding happens before the keys are made.
      {"/index%2Ehtml", {"/index.html"}, "root"},
      {"/ab%6Fut", {"/about", "/about.html"}, "about"},
      {"/%2Fabout", {"/about", "/about.html"}, "about"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh table, so `asked` holds only that case's lookups.
    FakeTable table({{"/index.html", "root"},
                     {"/about.html", "about"},
                     {"/docs/index.html", "docs"},
                     {"/app.css", "css"}});
    auto found = find_asset(table, c.requested);
    ASSERT_TRUE(found.ok()) << c.requested;
    EXPECT_EQ(found->bytes, c.content) << c.requested;
    EXPECT_EQ(table.asked, c.asked) << c.requested;
    EXPECT_FALSE(found->content_security_policy) << c.requested;
  }
}

// Only the first key tried is checked. Escapes decode to bytes, and invalid UTF-8 becomes EF BF
// BD, whether it comes from an escape, a cut-off sequence or a raw byte. A '%' without two hex
// digits after it stays literal.
TEST(FindAsset, DecodesPercentEscapesToUtf8WithReplacement) {
  struct Case {
    const char* requested;
    const char* first_key;
  } cases[] = {
      {"/%D0%BF%D1%83%D1%82%D1%8C", "/путь"},
      {"/caf%C3%A9", "/café"},
      {"/bad%FFbyte", "/bad\xEF\xBF\xBD" "byte"},
      {"/cut%D0", "/cut\xEF\xBF\xBD"},
      {"/raw\xFF", "/raw\xEF\xBF\xBD"},
      {"/100%", "/100%"},
      {"/%zz", "/%zz"},
      {"/%4", "/%4"},
      {"/a%20b", "/a b"},
  };
  for (const auto& c : cases) {
    // With an empty table every lookup misses, so the whole fallback chain runs; the result itself
    // is not needed.
    FakeTable table({});
    (void)find_asset(table, c.requested);
    ASSERT_FALSE(table.asked.empty());
    EXPECT_EQ(table.asked.front(), c.first_key) << c.requested;
  }
}

// The error names the decoded path without its slashes, or index.html when the request is empty or
// the root. For example, "/a%20b/" becomes "a b".
TEST(FindAsset, NotFoundNamesTheDecodedPath) {
  struct Case {
    const char* requested;
    const char* error;
  } cases[] = {
      {"/settings", "asset not found: settings"},
      {"", "asset not found: index.html"},
      {"/", "asset not found: index.html"},
      {"/a%20b/", "asset not found: a b"},
  };
  for (const auto& c : cases) {
    FakeTable table({{"/other.html", kPage}});
    auto found = find_asset(table, c.requested);
    ASSERT_FALSE(found.ok()) << c.requested;
    EXPECT_EQ(found.error(), c.error);
  }
}

// A lookup that succeeds, even through a fallback, submits no records. A lookup where every key
// misses logs one error under "tavro::bridge" with the same text as the returned error.
TEST(FindAsset, LogsAnErrorOnlyWhenNoKeyGivesBytes) {
  using support::log::Level;
  struct Case {
    const char* requested;
    bool has_pages;
    std::vector<test::LogRecord> records;
  } cases[] = {
      // Fallbacks write DEBUG records, below the threshold: nothing is submitted.
      {"/settings", true, {}},
      {"/about", true, {}},
      {"/index.html", true, {}},
      {"/settings", false, {{Level::Error, "tavro::bridge", "asset not found: settings"}}},
      {"/", false, {{Level::Error, "tavro::bridge", "asset not found: index.html"}}},
      {"/a%20b/", false, {{Level::Error, "tavro::bridge", "asset not found: a b"}}},
  };
  for (const auto& c : cases) {
    test::LogCapture capture;
    // Each branch of the conditional builds a temporary table, and `table` is constructed from
    // whichever branch is taken.
    FakeTable table(c.has_pages ? FakeTable({{"/index.html", kPage}, {"/about.html", kPage}}) : FakeTable({}));
    EXPECT_EQ(find_asset(table, c.requested).ok(), c.has_pages) << c.requested;
    EXPECT_EQ(capture.records(), c.records) << c.requested;
  }
}

// With only the root page in the table, the root page answers every request. "/app.js" then
// reports text/html, sniffed from the HTML bytes, while "/logo.svg" reports image/svg+xml even
// though the same HTML bytes answer it.
TEST(FindAsset, TypeComesFromTheBytesAndTheAskedPathNotTheKeyFound) {
  struct Case {
    const char* requested;
    const char* type;
  } cases[] = {
      {"/", "text/html"},
      {"/index.html", "text/html"},
      {"/settings", "text/html"},
      {"/logo.svg", "image/svg+xml"},
      {"/app.js", "text/html"},  // the page itself answers, and it sniffs as HTML
  };
  for (const auto& c : cases) {
    FakeTable table({{"/index.html", kPage}});
    auto found = find_asset(table, c.requested);
    ASSERT_TRUE(found.ok()) << c.requested;
    EXPECT_EQ(found->mime_type, c.type) << c.requested;
    EXPECT_EQ(found->bytes, kPage);
  }

  // An asset found under its own suffixed path is typed by that suffix, so ".css" gives text/css.
  // The same bytes under "/theme", which has no suffix, get text/html.
  FakeTable styles({{"/index.html", kPage}, {"/theme.css", "body{}"}, {"/theme", "body{}"}});
  EXPECT_EQ(find_asset(styles, "/theme.css")->mime_type, "text/css");
  EXPECT_EQ(find_asset(styles, "/theme")->mime_type, "text/html");  // no suffix: the table's default
}

// An HTML asset is decoded as UTF-8 with invalid bytes replaced, so 0xFF becomes EF BF BD. The
// .bin asset's bytes come back unchanged.
TEST(FindAsset, HtmlAssetsAreServedAsUtf8TextOthersAsStored) {
  const std::string bad = "<p>\xFF</p>";
  FakeTable table({{"/index.html", bad}, {"/blob.bin", bad}});
  EXPECT_EQ(find_asset(table, "/index.html")->bytes, "<p>\xEF\xBF\xBD</p>");
  EXPECT_EQ(find_asset(table, "/blob.bin")->bytes, bad);
}

}  // namespace
}  // namespace tavro::bridge
