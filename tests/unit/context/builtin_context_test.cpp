/*
 * Checks the built-in context that build_builtin_context assembles around an asset table. It
 * covers product identity, the main window and security settings, build and package data,
 * per-service settings, bundle icons and the embedded default window icon. FakeAssets supplies a
 * table with no assets, since these tests read only settings and ownership. The build constants
 * are checked too: the update public key's file layout, the update endpoint and the web-app
 * origin.
 */
#include "context/builtin_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "build_config.h"
#include "support/gobject.h"

namespace tavro::context {
namespace {

// Setup succeeds, and every lookup returns nothing or an empty list.
class FakeAssets : public EmbeddedAssetTable {
 public:
  Status setup_assets() override { return {}; }
  std::optional<std::string> get_asset_bytes(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> list_assets() const override { return {}; }
  std::vector<std::string> csp_hashes_for(std::string_view) const override { return {}; }
};

// Aborts on a failed build, since every test below reads the resulting context.
BuiltInContext build() {
  auto ctx = build_builtin_context(std::make_unique<FakeAssets>());
  EXPECT_TRUE(ctx.ok()) << (ctx.ok() ? "" : ctx.error());
  if (!ctx.ok()) std::abort();
  return std::move(ctx).value();
}

TEST(BuiltInContext, IdentityAndConfiguration) {
  BuiltInContext ctx = build();
  EXPECT_EQ(ctx.config.product_name, "Tavro");
  EXPECT_EQ(ctx.config.version, "1.0.3");
  EXPECT_EQ(ctx.config.identifier, "app.tavro.desktop");
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  EXPECT_EQ(ctx.config.windows[0].label, "main");
  // The single configured window equals main_window_settings() as a whole, not just by label.
  EXPECT_TRUE(ctx.config.windows[0] == main_window_settings());
  EXPECT_FALSE(ctx.config.global_page_api);
  EXPECT_FALSE(ctx.config.tray_icon.has_value());
  EXPECT_FALSE(ctx.tray_icon.has_value());
  EXPECT_FALSE(ctx.global_page_scripts.has_value());

  const SecuritySettings& security = ctx.config.security;
  EXPECT_FALSE(security.content_security_policy || security.dev_content_security_policy);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_FALSE(security.asset_protocol_enabled);
  EXPECT_EQ(security.pattern, BridgePattern::Brownfield);
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_TRUE(security.extra_response_headers.empty());

  EXPECT_EQ(ctx.config.build.dev_url.href(), "http://localhost:3000/");
  ASSERT_TRUE(std::holds_alternative<FrontendFolder>(ctx.config.build.frontend));
  EXPECT_EQ(std::get<FrontendFolder>(ctx.config.build.frontend).path, "../public");

  EXPECT_EQ(ctx.package.name, "Tavro");
  EXPECT_EQ(ctx.package.version.to_string(), "1.0.3");
  EXPECT_EQ(ctx.package.version.major, 1u);
  EXPECT_EQ(ctx.package.version.patch, 3u);
  EXPECT_TRUE(ctx.package.version.pre_release.empty() && ctx.package.version.build.empty());
  EXPECT_EQ(ctx.package.authors, "Tavro");
  EXPECT_EQ(ctx.package.description, "Tavro Desktop Application");
  EXPECT_EQ(ctx.package.package_name, "tavro");
}

// The context keeps the very table it was given. A null table makes building fail.
TEST(BuiltInContext, TakesTheTableOfBuiltInPages) {
  auto assets = std::make_unique<FakeAssets>();
  const EmbeddedAssetTable* given = assets.get();
  auto ctx = build_builtin_context(std::move(assets));
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->assets.get(), given);

  auto none = build_builtin_context(nullptr);
  EXPECT_FALSE(none.ok());
}

TEST(BuiltInContext, ServiceSettings) {
  BuiltInContext ctx = build();
  // The updater settings hold exactly two keys, both taken from the build constants.
  const Json* updater = ctx.config.plugin("updater");
  ASSERT_NE(updater, nullptr);
  ASSERT_TRUE(updater->is_object());
  EXPECT_EQ(updater->size(), 2u);
  EXPECT_EQ(updater->at("endpoints"), Json::array({build::kUpdateEndpoint}));
  EXPECT_EQ(updater->at("pubkey"), build::kUpdatePubkey);

  const Json* deep_link = ctx.config.plugin("deep-link");
  ASSERT_NE(deep_link, nullptr);
  EXPECT_EQ(*deep_link, Json::parse(R"({"desktop": {"schemes": ["tavro"]}})"));
  const Json* fps = ctx.config.plugin("macos-fps");
  ASSERT_NE(fps, nullptr);
  EXPECT_EQ(*fps, Json::parse(R"({"enabled": true})"));

  // Lookup is by exact name: "Updater" and "" find nothing, and services without settings are
  // absent.
  for (const char* none : {"log", "opener", "os", "Updater", ""}) EXPECT_EQ(ctx.config.plugin(none), nullptr) << none;
  EXPECT_EQ(ctx.config.plugins.entries().size(), 3u);
}

TEST(BuiltInContext, BundleIconsAreListedInOrderAndExist) {
  BuiltInContext ctx = build();
  const std::vector<std::string> expected = {
      "icons/32x32.png",   "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
      "icons/256x256.png", "icons/icon.png",  "icons/icon.icns",   "icons/icon.ico"};
  EXPECT_EQ(ctx.config.bundle.icons, expected);
  for (const auto& icon : ctx.config.bundle.icons) {
    // Icon paths are relative to the source directory and must name non-empty regular files.
    auto path = std::filesystem::path(TAVRO_SOURCE_DIR) / icon;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_GT(std::filesystem::file_size(path), 0u) << path;
  }
  EXPECT_FALSE(ctx.config.bundle.publisher.has_value());
}

TEST(DefaultWindowIcon, IsThirtyTwoSquareStraightRgba) {
  BuiltInContext ctx = build();
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  const RgbaImage& icon = *ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes gives 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), kDefaultWindowIconRgba.data()) << "borrowed, not copied";

  // Byte offset is (y * 32 + x) * 4; for example, pixel (16, 20) starts at byte 2624.
  auto pixel = [&](int x, int y) { return &icon.rgba[size_t(y * 32 + x) * 4]; };
  // Transparent corners around an opaque middle.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 31)[3], 0);
  EXPECT_EQ(pixel(16, 20)[3], 255);
  // Straight alpha: some edge pixel carries colour above its alpha, which a premultiplied
  // buffer never does.
  bool colour_above_alpha = false;
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    uint8_t a = icon.rgba[i + 3];
    for (int c = 0; c < 3; ++c) colour_above_alpha |= icon.rgba[i + c] > a;
  }
  EXPECT_TRUE(colour_above_alpha);
}

TEST(BuildConfig, UpdateKeyIsAMinisignPublicKeyFile) {
  std::string text = build::kUpdatePubkey;
  // Length of the base64 text that encodes the whole key file.
  EXPECT_EQ(text.size(), 152u);
  gsize length = 0;
  // Decoding gives the key file itself: a comment line and a key line.
  GHandle<guchar, g_free> decoded(g_base64_decode(text.c_str(), &length));
  std::string file(reinterpret_cast<const char*>(decoded.get()), length);
  // A comment line and a key line, each ended by a newline.
  ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << file;
  std::string comment = file.substr(0, file.find('\n'));
  // The key line runs from after the first newline up to, but not including, the final newline, so
  // its length is the total minus the comment minus two newlines.
  std::string key_line = file.substr(comment.size() + 1, file.size() - comment.size() - 2);
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;

  gsize key_length = 0;
  GHandle<guchar, g_free> key(g_base64_decode(key_line.c_str(), &key_length));
  // "Ed", the 8-byte key id, the 32-byte Ed25519 public key.
  ASSERT_EQ(key_length, 42u) << key_line;
  EXPECT_EQ(key.get()[0], 'E');
  EXPECT_EQ(key.get()[1], 'd');
  // 56 base64 characters encode exactly 42 bytes (42 / 3 × 4).
  EXPECT_EQ(key_line.size(), 56u);
  // The comment names the same key id, printed as a little-endian number.
  std::string id;
  // Bytes 2 to 9 hold the key id. Reading them from 9 down to 2 prints the last byte first, which
  // gives the little-endian value in upper-case hex.
  for (int i = 9; i >= 2; --i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", key.get()[i]);
    id += hex;
  }
  EXPECT_TRUE(comment.ends_with(" " + id)) << comment << " / " << id;
}

TEST(BuildConfig, EndpointAndWebAppOrigin) {
  auto endpoint = support::Url::parse(build::kUpdateEndpoint);
  ASSERT_TRUE(endpoint.has_value()) << build::kUpdateEndpoint;
  EXPECT_EQ(endpoint->scheme(), "https");
  EXPECT_EQ(endpoint->pathname(), "/latest.json");
  EXPECT_FALSE(endpoint->hostname().empty());

  // An https origin: scheme and host only, so its serialisation is itself.
  auto origin = support::Url::parse(build::kWebAppOrigin);
  ASSERT_TRUE(origin.has_value()) << build::kWebAppOrigin;
  EXPECT_EQ(origin->scheme(), "https");
  // An origin serialises as scheme and host, plus any non-default port, so the constant must
  // contain no path or trailing slash.
  EXPECT_EQ(origin->origin(), build::kWebAppOrigin);
}

}  // namespace
}  // namespace tavro::context
