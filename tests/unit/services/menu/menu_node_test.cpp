// The menu model and the widgets that show it: structure changes, refusals that leave the
// menu as it was, and every shown copy following the model.
#include "services/menu/menu_node.h"
#include "../../../support/toolkit_display.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <vector>

namespace tavro::services::menu {
namespace {

using Node = std::shared_ptr<MenuNode>;

// Builds a node for window "main"; on_activate is the handler its widgets report to, and null
// means nobody is told.
Node make(MenuKind kind, std::string id, std::string text = "",
          std::shared_ptr<const ActivationHandler> on_activate = nullptr) {
  auto node = std::make_shared<MenuNode>(kind, std::move(id), "main", std::move(on_activate));
  node->set_text(std::move(text));
  return node;
}

// Child ids in order, so a menu's structure can be compared in one expression.
std::vector<std::string> ids(const MenuNode& menu) {
  std::vector<std::string> out;
  for (const auto& c : menu.children()) out.push_back(c->id());
  return out;
}

// Copies the children so the GList can be freed at once; the widgets stay owned by the shell.
std::vector<GtkWidget*> children(GtkWidget* shell) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// The text of the label inside an item widget.
std::string label_of(GtkWidget* item) {
  // The item's child is a container holding the label among other parts; the last label found
  // wins.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
  std::string text;
  GList* list = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* l = list; l; l = l->next)
    if (GTK_IS_LABEL(l->data)) text = gtk_label_get_text(GTK_LABEL(l->data));
  g_list_free(list);
  return text;
}

TEST(MenuNodeModel, InsertRemoveAndPositions) {
  auto menu = make(MenuKind::Menu, "m");
  ASSERT_TRUE(menu->insert(0, {make(MenuKind::MenuItem, "a"), make(MenuKind::MenuItem, "c")}).ok());
  ASSERT_TRUE(menu->insert(1, {make(MenuKind::MenuItem, "b")}).ok());
  ASSERT_TRUE(menu->insert(99, {make(MenuKind::MenuItem, "d")}).ok());  // past the end: appended
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "b", "c", "d"}));

  // Four children, so index 4 is one past the end and nothing is removed.
  EXPECT_EQ(menu->remove_at(4), nullptr);
  EXPECT_EQ(menu->remove_at(1)->id(), "b");
  auto stranger = make(MenuKind::MenuItem, "x");
  EXPECT_EQ(menu->remove(*stranger).error(), kNotAChild);
  // Removing children()[0] takes "a", leaving "c" and "d".
  ASSERT_TRUE(menu->remove(*menu->children()[0]).ok());
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"c", "d"}));
}

// outer holds inner and inner holds leaf, so putting outer into inner would close a loop.
TEST(MenuNodeModel, RefusesCyclesAndChangesNothing) {
  auto outer = make(MenuKind::Submenu, "outer");
  auto inner = make(MenuKind::Submenu, "inner");
  auto leaf = make(MenuKind::MenuItem, "leaf");
  ASSERT_TRUE(outer->insert(0, {inner}).ok());
  ASSERT_TRUE(inner->insert(0, {leaf}).ok());

  // A node inside itself is the smallest loop.
  EXPECT_EQ(outer->insert(0, {outer}).error(), kCycle);
  // The first entry would fit; the second makes a loop, so neither goes in.
  EXPECT_EQ(inner->insert(1, {make(MenuKind::MenuItem, "fine"), outer}).error(), kCycle);
  EXPECT_EQ(ids(*inner), (std::vector<std::string>{"leaf"}));
  // The same submenu twice in one menu is no loop.
  auto menu = make(MenuKind::Menu, "m");
  EXPECT_TRUE(menu->insert(0, {inner, inner}).ok());
}

class MenuNodeWidgets : public ::testing::Test {
 protected:
  // Skips without a display, and clears what an earlier test heard.
  void SetUp() override {
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to draw menus on");
    activations.clear();
  }
  // Nodes whose activations the test hears, as the menu service's nodes report to it.
  Node make(MenuKind kind, std::string id, std::string text = "") {
    return menu::make(kind, std::move(id), std::move(text), on_activate);
  }
  std::vector<std::string> activations;
  // Records "id@window" for each activation.
  std::shared_ptr<const ActivationHandler> on_activate = std::make_shared<const ActivationHandler>(
      [this](MenuNode& item, const std::string& window) { activations.push_back(item.id() + "@" + window); });
};

TEST_F(MenuNodeWidgets, EveryShownCopyFollowsTheModel) {
  auto menu = make(MenuKind::Menu, "m");
  auto sub = make(MenuKind::Submenu, "sub", "More");
  auto item = make(MenuKind::MenuItem, "open", "Open");
  ASSERT_TRUE(menu->insert(0, {item, sub}).ok());
  GtkWidget* bar = *menu->make_shell(true, ShellPlace{"main", {}});
  GtkWidget* popup = *menu->make_shell(false, ShellPlace{"other", {}});
  // Takes ownership of each shell's floating reference, so the shells stay alive until the unref
  // calls below.
  g_object_ref_sink(bar);
  g_object_ref_sink(popup);

  for (GtkWidget* shell : {bar, popup}) {
    ASSERT_EQ(children(shell).size(), 2u);
    EXPECT_EQ(label_of(children(shell)[0]), "Open");
  }
  // Changes made after the shells exist: text, sensitivity, a row deep in a submenu and a new
  // first row must all reach both shells.
  item->set_text("Open…");
  item->set_enabled(false);
  ASSERT_TRUE(sub->insert(0, {make(MenuKind::MenuItem, "deep", "Deep")}).ok());
  ASSERT_TRUE(menu->insert(0, {make(MenuKind::MenuItem, "first", "First")}).ok());
  for (GtkWidget* shell : {bar, popup}) {
    auto shown = children(shell);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(label_of(shown[0]), "First");
    EXPECT_EQ(label_of(shown[1]), "Open…");
    EXPECT_FALSE(gtk_widget_get_sensitive(shown[1]));
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(shown[2]));
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(children(submenu).size(), 1u);
    EXPECT_EQ(label_of(children(submenu)[0]), "Deep");
  }
  // The rows are first, open and sub, so this removes open from the model and from both shells.
  ASSERT_NE(menu->remove_at(1), nullptr);
  for (GtkWidget* shell : {bar, popup}) EXPECT_EQ(children(shell).size(), 2u);

  // Each copy reports the window it was shown for.
  gtk_widget_activate(children(bar)[0]);
  gtk_widget_activate(children(popup)[0]);
  EXPECT_EQ(activations, (std::vector<std::string>{"first@main", "first@other"}));

  gtk_widget_destroy(bar);
  gtk_widget_destroy(popup);
  // destroy, then unref, drops the references taken by ref_sink above.
  g_object_unref(bar);
  g_object_unref(popup);
  // With nothing shown any more, changes touch no widget.
  item->set_text("Gone");
}

// Each node keeps the handler it was created with, even when nodes with different handlers share
// one menu.
TEST_F(MenuNodeWidgets, EachItemReportsToTheHandlerItWasBuiltWith) {
  std::vector<std::string> elsewhere;
  auto other = std::make_shared<const ActivationHandler>(
      [&elsewhere](MenuNode& item, const std::string& window) { elsewhere.push_back(item.id() + "@" + window); });
  auto menu = make(MenuKind::Menu, "m");
  auto mine = make(MenuKind::MenuItem, "mine", "Mine");
  // The free make, so this item reports to `other` and not to the fixture.
  auto theirs = menu::make(MenuKind::MenuItem, "theirs", "Theirs", other);
  auto unheard = menu::make(MenuKind::Check, "unheard", "Unheard");  // built with no handler
  ASSERT_TRUE(menu->insert(0, {mine, theirs, unheard}).ok());
  GtkWidget* shell = *menu->make_shell(false, ShellPlace{"main", {}});
  for (GtkWidget* item : children(shell)) gtk_widget_activate(item);

  EXPECT_EQ(activations, (std::vector<std::string>{"mine@main"}));
  EXPECT_EQ(elsewhere, (std::vector<std::string>{"theirs@main"}));
  EXPECT_TRUE(unheard->checked());  // the model follows the widget all the same
  gtk_widget_destroy(shell);
}

// Two shells show one check item: activating either toggles the model and the other widget, and is
// reported once.
TEST_F(MenuNodeWidgets, CheckItemsToggleByTheUserOnly) {
  auto menu = make(MenuKind::Menu, "m");
  auto check = make(MenuKind::Check, "wrap", "Wrap");
  ASSERT_TRUE(menu->insert(0, {check}).ok());
  GtkWidget* one = *menu->make_shell(false, ShellPlace{"main", {}});
  GtkWidget* two = *menu->make_shell(false, ShellPlace{"main", {}});
  GtkWidget* first = children(one)[0];
  GtkWidget* second = children(two)[0];

  gtk_widget_activate(first);
  EXPECT_TRUE(check->checked());
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(second)));
  EXPECT_EQ(activations, (std::vector<std::string>{"wrap@main"}));

  // Set by the page: every copy follows, and nobody is told of an activation.
  check->set_checked(false);
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(first)));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(second)));
  // Still one, so set_checked changes state without an activation.
  EXPECT_EQ(activations.size(), 1u);
  gtk_widget_destroy(one);
  gtk_widget_destroy(two);
}

TEST_F(MenuNodeWidgets, MenuBarAcceleratorsFireFromTheWindowGroup) {
  auto menu = make(MenuKind::Menu, "m");
  auto item = make(MenuKind::MenuItem, "save", "Save");
  item->set_accelerator(Accelerator{'s', GDK_CONTROL_MASK});
  ASSERT_TRUE(menu->insert(0, {item}).ok());
  GObj<GtkAccelGroup> group(adopt_ref, gtk_accel_group_new());
  GtkWidget* bar = *menu->make_shell(true, ShellPlace{"main", group});
  guint found = 0;
  // Sets found to the number of entries for this key and modifiers; 1 means the bar put the item's
  // accelerator into the group it was given.
  gtk_accel_group_query(group.get(), 's', GDK_CONTROL_MASK, &found);
  EXPECT_EQ(found, 1u);

  // A new accelerator replaces the old entry in the group, and nullopt removes it.
  item->set_accelerator(Accelerator{'k', GDK_CONTROL_MASK});
  gtk_accel_group_query(group.get(), 's', GDK_CONTROL_MASK, &found);
  EXPECT_EQ(found, 0u);
  gtk_accel_group_query(group.get(), 'k', GDK_CONTROL_MASK, &found);
  EXPECT_EQ(found, 1u);
  item->set_accelerator(std::nullopt);
  gtk_accel_group_query(group.get(), 'k', GDK_CONTROL_MASK, &found);
  EXPECT_EQ(found, 0u);
  gtk_widget_destroy(bar);
}

}  // namespace
}  // namespace tavro::services::menu
