/*
 * Checks how bundle markers are read and what the app service answers. bundle_kind_from_marker
 * maps a "TAVRO_BUNDLE_KIND=" marker to a BundleKind. The app service is exercised on a
 * runtime::App built from a built-in context with an empty asset table. Each command goes in as a
 * CommandCall whose responder stores the reply. That lets the test check both whether on_command
 * claimed the command and which JSON text came back.
 */
#include "services/app/app_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/assets/builtin_asset_table.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "services/app/bundle_kind.h"

namespace tavro::services {
namespace {

TEST(BundleKind, ReadsTheKindTheMarkerNames) {
  using namespace std::string_literals;
  struct Case {
    std::string marker;
    BundleKind kind;
  };
  // The value after the prefix must match exactly and case-sensitively, while trailing NUL padding
  // is accepted. So "AppImage", an empty value, "debx", another prefix and an empty marker all
  // give None. The s suffix keeps the embedded NULs inside the string.
  std::vector<Case> cases = {
      {"TAVRO_BUNDLE_KIND=deb", BundleKind::Deb},
      {"TAVRO_BUNDLE_KIND=rpm\0\0\0"s, BundleKind::Rpm},
      {"TAVRO_BUNDLE_KIND=appimage\0\0"s, BundleKind::AppImage},
      {"TAVRO_BUNDLE_KIND=msi", BundleKind::Msi},
      {"TAVRO_BUNDLE_KIND=nsis", BundleKind::Nsis},
      {"TAVRO_BUNDLE_KIND=AppImage", BundleKind::None},
      {"TAVRO_BUNDLE_KIND=", BundleKind::None},
      {"TAVRO_BUNDLE_KIND=debx", BundleKind::None},
      {"OTHER=deb", BundleKind::None},
      {"", BundleKind::None},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_kind_from_marker(c.marker), c.kind) << c.marker;
  // current_bundle_kind reports the running binary's own marker, which here must name AppImage.
  // bundle_kind_name has no name for None.
  EXPECT_EQ(current_bundle_kind(), BundleKind::AppImage);
  EXPECT_EQ(bundle_kind_name(BundleKind::None), std::nullopt);
  EXPECT_EQ(bundle_kind_name(BundleKind::AppImage), std::optional<std::string_view>("appimage"));
}

TEST(AppService, AnswersTheProgramsIdentity) {
  auto ctx = context::build_builtin_context(
      std::make_unique<bridge::BuiltInAssetTable>(std::span<const bridge::EmbeddedAsset>{}));
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  runtime::App app(std::make_shared<const context::BuiltInContext>(std::move(*ctx)));
  runtime::Service service = make_app_service();
  EXPECT_EQ(service.name, "app");

  struct Case {
    std::string command;
    std::optional<std::string> answer;  // JSON text; nullopt: not handled
  };
  std::vector<Case> cases = {
      {"name", "\"Tavro\""},
      {"version", "\"1.0.3\""},
      {"identifier", "\"app.tavro.desktop\""},
      {"runtime_version", "\"2.12.1\""},
      {"bundle_type", "\"appimage\""},
      {"supports_multiple_windows", "true"},
      {"register_listener", std::nullopt},
      {"remove_listener", std::nullopt},
      {"exit", std::nullopt},
  };
  // A command the service leaves unhandled must return false and never call the responder, so
  // reply stays empty.
  for (const auto& c : cases) {
    std::optional<runtime::CommandReply> reply;
    auto responder = std::make_shared<runtime::CommandResponder>([&](runtime::CommandReply r) { reply = std::move(r); });
    runtime::CommandCall call{app, nullptr, c.command, Json::object(), {}, responder, std::nullopt};
    bool handled = service.on_command(call);
    EXPECT_EQ(handled, c.answer.has_value()) << c.command;
    if (c.answer) {
      ASSERT_TRUE(reply && std::holds_alternative<runtime::ReplyJson>(*reply)) << c.command;
      EXPECT_EQ(std::get<runtime::ReplyJson>(*reply).text, *c.answer);
    } else {
      EXPECT_FALSE(reply.has_value()) << c.command;
    }
  }
}

}  // namespace
}  // namespace tavro::services
