#include "shell/theme_watch.h"

#include <gtest/gtest.h>

#include "support/gobject.h"

namespace tavro::shell {
namespace {

GVariant* setting(const char* ns, const char* key, GVariant* value) {
  return g_variant_ref_sink(g_variant_new("(ssv)", ns, key, value));
}

TEST(PortalTheme, ColourSchemeChangesAndOtherSettings) {
  const struct {
    const char* name;
    GVariant* parameters;
    std::optional<bool> dark;
  } cases[] = {
      {"prefer dark", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1)), true},
      {"prefer light", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2)), false},
      {"no preference", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0)), false},
      {"1 of another type is not dark", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_int32(1)),
       false},
      {"text value", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_string("1")), false},
      {"other key", setting("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(1)), std::nullopt},
      {"other namespace", setting("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1)),
       std::nullopt},
      {"wrong shape", g_variant_ref_sink(g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme")),
       std::nullopt},
  };
  for (const auto& c : cases) {
    GVariantPtr owned(c.parameters);
    EXPECT_EQ(portal_theme_change(c.parameters), c.dark) << c.name;
  }
  EXPECT_EQ(portal_theme_change(nullptr), std::nullopt);
}

}  // namespace
}  // namespace tavro::shell
