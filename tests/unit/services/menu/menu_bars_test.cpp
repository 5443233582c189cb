// Menu bars on real windows: a window's own menu, the application-wide menu that windows
// without their own follow, and the bar placed above the window's content.
#include "services/menu/menu_bars.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "runtime/app.h"
#include "runtime/window.h"
#include "../../../support/toolkit_display.h"

namespace tavro::services::menu {
namespace {

class MenuBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display");
    ASSERT_TRUE(app.init_windowing().ok());
  }
  std::shared_ptr<runtime::Window> open(const std::string& label) {
    GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_application(GTK_WINDOW(gtk), app.gtk_app());
    GtkWidget* content = gtk_label_new("page");
    gtk_container_add(GTK_CONTAINER(gtk), content);
    auto window = std::make_shared<runtime::Window>(label, GTK_WINDOW(gtk));
    app.add_window(window, std::make_shared<runtime::WebView>(label, label, nullptr));
    return window;
  }
  // The first item label of the bar above the content; empty when there is no bar.
  static std::string bar_of(runtime::Window& window) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window.gtk()));
    if (!GTK_IS_BOX(box)) return "";
    GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
    std::string out;
    if (kids && GTK_IS_MENU_BAR(kids->data)) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(kids->data));
      GtkWidget* inner = gtk_bin_get_child(GTK_BIN(items->data));
      GList* parts = gtk_container_get_children(GTK_CONTAINER(inner));
      for (GList* p = parts; p; p = p->next)
        if (GTK_IS_LABEL(p->data)) out = gtk_label_get_text(GTK_LABEL(p->data));
      g_list_free(parts);
      g_list_free(items);
      // The content stays, below the bar.
      EXPECT_TRUE(kids->next && GTK_IS_LABEL(kids->next->data));
    }
    g_list_free(kids);
    return out;
  }
  static std::shared_ptr<MenuNode> menu(const std::string& first) {
    auto m = std::make_shared<MenuNode>(MenuKind::Menu, "m-" + first, "main");
    auto item = std::make_shared<MenuNode>(MenuKind::MenuItem, first, "main");
    item->set_text(first);
    EXPECT_TRUE(m->insert(0, {item}).ok());
    return m;
  }
  runtime::App app{nullptr};
  MenuBars bars;
};

// One application per process, so one test.
TEST_F(MenuBarsTest, OwnMenusTheApplicationWideOneAndWindowsOutsideTheApplication) {
  auto main = open("main");
  auto a = menu("A"), b = menu("B"), c = menu("C");
  EXPECT_EQ(bars.set_window_menu(*main, a).value(), nullptr);
  EXPECT_EQ(bar_of(*main), "A");

  // A window with a menu of its own keeps it.
  EXPECT_EQ(bars.set_app_menu(app, b).value(), nullptr);
  EXPECT_EQ(bar_of(*main), "A");
  // One opened later shows the application-wide menu, and follows it when it changes.
  auto later = open("later");
  bars.window_opened(*later);
  EXPECT_EQ(bar_of(*later), "B");
  EXPECT_EQ(bars.set_app_menu(app, c).value(), b);
  EXPECT_EQ(bar_of(*later), "C");
  EXPECT_EQ(bar_of(*main), "A");

  // Replacing a window's menu answers the one before and leaves a single bar.
  EXPECT_EQ(bars.set_window_menu(*main, b).value(), a);
  EXPECT_EQ(bar_of(*main), "B");
  GList* kids = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(main->gtk()))));
  EXPECT_EQ(g_list_length(kids), 2u);
  g_list_free(kids);
  gtk_widget_destroy(GTK_WIDGET(main->gtk()));
  gtk_widget_destroy(GTK_WIDGET(later->gtk()));

  // A window outside the application gets no bar.
  GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  runtime::Window loose("loose", GTK_WINDOW(gtk));
  EXPECT_EQ(bars.set_window_menu(loose, menu("A")).error(), "menu error: Gtk Window doesn't have an application");
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(gtk)), nullptr);
  gtk_widget_destroy(gtk);
}

}  // namespace
}  // namespace tavro::services::menu
