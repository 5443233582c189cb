// The About box a page describes: its link leaves only through the opener's rule, never
// through the toolkit's own handler.
#include "services/menu/menu_actions.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "runtime/app.h"
#include "services/menu/menu_node.h"
#include "../../../support/toolkit_display.h"

namespace tavro::services::menu {
namespace {

// about_link_target returns the normalised address the opener accepts, or nullopt. The rows show
// the scheme and host lowercased and a slash added after a bare host, while other schemes,
// relative paths and empty input yield nullopt.
TEST(AboutLink, OnlyAddressesTheOpenerHandsOver) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://tavro.example/about", "https://tavro.example/about"},
      {"HTTP://Tavro.Example", "http://tavro.example/"},
      {"mailto:team@tavro.example", "mailto:team@tavro.example"},
      {"tel:+1555", "tel:+1555"},
      {"tavro://open/x", "tavro://open/x"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"smb://host/share", std::nullopt},
      {"/relative/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(about_link_target(uri), expected) << uri;
}

// Scans every toplevel and keeps the last About dialog found; the list is freed, but the windows
// in it are not.
GtkAboutDialog* shown_about_dialog() {
  GtkAboutDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next)
    if (GTK_IS_ABOUT_DIALOG(l->data)) found = GTK_ABOUT_DIALOG(l->data);
  g_list_free(windows);
  return found;
}

TEST(AboutLink, TheToolkitHandlerNeverSeesTheLink) {
  TAVRO_OPEN_TOOLKIT_OR_SKIP("no display for a dialog");
  runtime::App app(nullptr);
  auto item = std::make_shared<MenuNode>(MenuKind::Predefined, "about", "main");
  AboutRecord about;
  about.name = "Tavro";
  // A website about_link_target refuses, so the link must not reach any handler that opens it.
  about.website = "file:///etc/passwd";
  item->set_predefined(PredefinedItem{Predefined::About, about});
  run_predefined_action(app, *item, "main");
  GtkAboutDialog* dialog = shown_about_dialog();
  ASSERT_NE(dialog, nullptr);

  // Handlers connected later run only when no earlier one took the link, as the toolkit's
  // own handler would.
  bool reached_later = false;
  // Connected after the dialog is shown, so it runs only if every earlier handler let the emission
  // go on.
  g_signal_connect(dialog, "activate-link", G_CALLBACK(+[](GtkAboutDialog*, gchar*, gpointer seen) -> gboolean {
                     *static_cast<bool*>(seen) = true;
                     return TRUE;
                   }),
                   &reached_later);
  gboolean handled = FALSE;
  g_signal_emit_by_name(dialog, "activate-link", "file:///etc/passwd", &handled);
  // The link counts as handled while the later handler was never reached, so a handler connected
  // by run_predefined_action claimed it and stopped the emission.
  EXPECT_TRUE(handled);
  EXPECT_FALSE(reached_later);
  // Destroyed so the dialog does not stay among the toplevels for later tests.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace
}  // namespace tavro::services::menu
