// How far menus may grow: loops and depth judged over shared submenus as the page built
// them (a shared submenu is one object, however many paths lead to it), and the widgets a
// shown menu may need, refused before anything is built.
#include "services/menu/menu_limits.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "services/menu/menu_node.h"
#include "../../../support/toolkit_display.h"

namespace tavro::services::menu {
namespace {

using Node = std::shared_ptr<MenuNode>;

Node make(MenuKind kind, std::string id) { return std::make_shared<MenuNode>(kind, std::move(id), "main"); }

std::vector<Node> items(size_t count) {
  std::vector<Node> out;
  for (size_t i = 0; i < count; ++i) out.push_back(make(MenuKind::MenuItem, "i" + std::to_string(i)));
  return out;
}

// `levels` submenus, each holding the one below twice: 2^levels paths to the bottom.
std::vector<Node> shared_tower(unsigned levels) {
  std::vector<Node> tower{make(MenuKind::Submenu, "s0")};
  EXPECT_TRUE(tower[0]->insert(0, items(1)).ok());
  for (unsigned k = 1; k < levels; ++k) {
    tower.push_back(make(MenuKind::Submenu, "s" + std::to_string(k)));
    Status s = tower[k]->insert(0, {tower[k - 1], tower[k - 1]});
    EXPECT_TRUE(s.ok()) << k << ": " << s.error();
  }
  return tower;
}

const std::string kTooDeep = "This menu would nest more than 32 levels deep";
const std::string kTooMany = "This menu would need more than 4096 items on screen";

TEST(MenuLimits, SharedSubmenusAreWalkedOnceEach) {
  // Thirty shared levels stand for 2^30 paths; each check below walks thirty objects.
  auto tower = shared_tower(30);
  auto menu = make(MenuKind::Menu, "m");
  ASSERT_TRUE(menu->insert(0, {tower.back(), tower.back()}).ok());
  EXPECT_EQ(tower[0]->insert(0, {tower.back()}).error(), kCycle);
  EXPECT_EQ(tower[0]->insert(0, {tower[0]}).error(), kCycle);
  EXPECT_EQ(tower[0]->children().size(), 1u);
  EXPECT_EQ(item_widgets({tower.back()}), kMaxShownItems + 1);  // saturated, not counted out
  EXPECT_EQ(item_widgets({tower[2]}), 1u + 2 * (1 + 2 * (1 + 1)));
}

// The deepest a menu may nest, and one level more, however the levels are put together.
TEST(MenuLimits, LevelsAreBoundedWhicheverWayTheMenuGrows) {
  struct Case {
    const char* name;
    unsigned levels;  // of the outermost menu once the last insert is done
    bool top_down;    // the last insert puts a submenu at the bottom of a shown-above chain
  };
  const Case cases[] = {{"bottom up, at the bound", 32, false},
                        {"bottom up, one past", 33, false},
                        {"top down, at the bound", 32, true},
                        {"top down, one past", 33, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto menu = make(MenuKind::Menu, "m");
    std::vector<Node> chain{menu};
    Status last;
    if (c.top_down) {
      for (unsigned k = 1; k < c.levels; ++k) {
        auto sub = make(MenuKind::Submenu, "s" + std::to_string(k));
        last = chain.back()->insert(0, {sub});
        chain.push_back(sub);
      }
    } else {
      Node below = make(MenuKind::Submenu, "s1");
      for (unsigned k = 2; k < c.levels; ++k) {
        auto sub = make(MenuKind::Submenu, "s" + std::to_string(k));
        ASSERT_TRUE(sub->insert(0, {below}).ok());
        below = sub;
      }
      last = menu->insert(0, {below});
    }
    if (c.levels <= kMaxMenuLevels) {
      EXPECT_TRUE(last.ok()) << last.error();
    } else {
      EXPECT_EQ(last.error(), kTooDeep);
      // The menu that refused holds nothing new.
      EXPECT_TRUE((c.top_down ? chain[chain.size() - 2] : menu)->children().empty());
    }
  }
}

TEST(MenuLimits, LevelsFreedByRemovalOrByAParentGoingAway) {
  auto tower = shared_tower(31);
  const Node& bottom = tower[0];
  {
    auto outer = make(MenuKind::Menu, "outer");
    ASSERT_TRUE(outer->insert(0, {tower.back()}).ok());  // 32 levels
    EXPECT_EQ(bottom->insert(0, {make(MenuKind::Submenu, "x")}).error(), kTooDeep);
  }
  // Gone: it no longer counts above the tower.
  ASSERT_TRUE(bottom->insert(0, {make(MenuKind::Submenu, "x")}).ok());
  ASSERT_NE(bottom->remove_at(0), nullptr);

  auto holder = make(MenuKind::Submenu, "holder");
  ASSERT_TRUE(holder->insert(0, {tower.back()}).ok());
  EXPECT_EQ(bottom->insert(0, {make(MenuKind::Submenu, "y")}).error(), kTooDeep);
  ASSERT_TRUE(holder->remove(*tower.back()).ok());
  EXPECT_TRUE(bottom->insert(0, {make(MenuKind::Submenu, "y")}).ok());
}

class ShownMenuLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to draw menus on");
  }
  static size_t rows(GtkWidget* shell) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(shell));
    size_t n = g_list_length(kids);
    g_list_free(kids);
    return n;
  }
};

TEST_F(ShownMenuLimits, AMenuTooLargeToShowIsRefusedBeforeAnyWidget) {
  auto menu = make(MenuKind::Menu, "m");
  // Level k of the tower needs 3 * 2^k - 1 item widgets.
  auto tower = shared_tower(13);
  ASSERT_TRUE(menu->insert(0, {tower[10]}).ok());  // 3071
  auto shown = menu->make_shell(false, ShellPlace{"main", {}, {}});
  ASSERT_TRUE(shown.ok()) << shown.error();
  gtk_widget_destroy(*shown);

  ASSERT_TRUE(menu->insert(1, {tower[9]}).ok());  // 3071 + 1535
  auto over = menu->make_shell(true, ShellPlace{"main", {}, {}});
  EXPECT_EQ(over.ok() ? std::string() : over.error(), kTooMany);
  auto bare = make(MenuKind::Menu, "bare");
  ASSERT_TRUE(bare->insert(0, {tower[12]}).ok());
  EXPECT_FALSE(bare->make_shell(false, ShellPlace{"main", {}, {}}).ok());
}

TEST_F(ShownMenuLimits, AShownMenuGrowsOnlyWithinTheBound) {
  // A submenu shown in two places: what goes into it is built twice.
  auto sub = make(MenuKind::Submenu, "sub");
  auto menu = make(MenuKind::Menu, "m");
  ASSERT_TRUE(sub->insert(0, items(1000)).ok());
  ASSERT_TRUE(menu->insert(0, {sub, sub}).ok());  // 2002 rows
  auto shown = menu->make_shell(false, ShellPlace{"main", {}, {}});
  ASSERT_TRUE(shown.ok()) << shown.error();
  GList* top = gtk_container_get_children(GTK_CONTAINER(*shown));
  GtkWidget* first_sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data));
  g_list_free(top);

  ASSERT_TRUE(sub->insert(0, items(1000)).ok());  // 4002
  EXPECT_EQ(rows(first_sub), 2000u);
  EXPECT_EQ(sub->insert(0, items(48)).error(), kTooMany);  // 4098
  EXPECT_EQ(sub->children().size(), 2000u);
  EXPECT_EQ(rows(first_sub), 2000u);
  ASSERT_TRUE(sub->insert(0, items(47)).ok());  // 4096, the bound itself

  // Taking rows away makes room again.
  for (int k = 0; k < 47; ++k) ASSERT_NE(sub->remove_at(0), nullptr);
  EXPECT_TRUE(menu->insert(0, items(94)).ok());
  gtk_widget_destroy(*shown);
  // Nothing shown: the model alone may hold more than one screen's worth.
  EXPECT_TRUE(sub->insert(0, items(3000)).ok());
}

}  // namespace
}  // namespace tavro::services::menu
