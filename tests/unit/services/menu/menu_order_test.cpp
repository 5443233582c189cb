// A page's menu commands sent one after another, none awaited, take effect in the order
// they were sent, whether or not they carry pictures that are made on a worker first.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "menu_calls.h"
#include "runtime/main_thread.h"
#include "runtime/resource_table.h"
#include "runtime/window.h"
#include "services/menu/menu_node.h"
#include "../../../support/toolkit_display.h"

namespace tavro::services {
namespace {

using testing::answer_of;
using testing::answered_json;
using testing::MenuCalls;

// Pixels, so the picture is made on a worker before the command runs.
const Json kPixels = {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}};

// The test's thread is the main thread, as the dispatcher's would be.
struct OrderedCalls : MenuCalls {
  OrderedCalls() { runtime::init_main_thread(); }
  std::shared_ptr<menu::MenuNode> node(const Json& ref) {
    auto found = runtime::webview_resources(app, *view)->get<menu::MenuNode>(ref[0].get<runtime::ResourceId>());
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : nullptr;
  }
};

TEST(MenuOrder, ACallAfterAnIconCallSeesItsEffect) {
  OrderedCalls f;
  Json menu = f.made("Menu", Json::object());
  Json target = {{"rid", menu[0]}, {"kind", "Menu"}};
  Json append = target;
  append["items"] = Json::array({Json{{"id", "pictured"}, {"text", "P"}, {"icon", kPixels}}});
  auto appended = f.send("append", append);
  auto listed = f.send("items", target);
  EXPECT_TRUE(answered_json(appended.wait(), nullptr));
  Json items = answer_of(listed.wait());
  ASSERT_EQ(items.size(), 1u) << items;
  EXPECT_EQ(items[0][1], "pictured");

  Json item = f.made("Icon", Json{{"text", "i"}});
  Json icon_target = {{"rid", item[0]}, {"kind", "Icon"}};
  Json with_picture = icon_target, without = icon_target;
  with_picture["icon"] = kPixels;
  without["icon"] = nullptr;
  auto pictured = f.send("set_icon", with_picture);
  auto cleared = f.send("set_icon", without);
  EXPECT_TRUE(answered_json(pictured.wait(), nullptr));
  EXPECT_TRUE(answered_json(cleared.wait(), nullptr));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(f.node(item)->icon()));
}

// A call with nothing ahead of it answers before the handler returns: no hop to a worker
// and back. One behind an icon call waits for it.
TEST(MenuOrder, OnlyCallsWithSomethingAheadWait) {
  OrderedCalls f;
  Json menu = f.made("Menu", Json::object());
  Json target = {{"rid", menu[0]}, {"kind", "Menu"}};
  auto first = f.send("items", target);
  EXPECT_TRUE(first.answered());
  Json append = target;
  append["items"] = Json::array({Json{{"text", "P"}, {"icon", kPixels}}});
  auto appended = f.send("append", append);
  auto behind = f.send("items", target);
  EXPECT_TRUE(answered_json(appended.wait(), nullptr));
  EXPECT_EQ(answer_of(behind.wait()).size(), 1u);
}

// The item texts of each menu as it comes on screen: shown menus follow later changes, so
// only what a menu held when it appeared tells whether it ran after the calls before it.
struct MappedMenus {
  MappedMenus() {
    signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    hook = g_signal_add_emission_hook(signal, 0, on_map, this, nullptr);
  }
  ~MappedMenus() { g_signal_remove_emission_hook(signal, hook); }
  static gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer self) {
    auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
    if (GTK_IS_MENU(widget)) static_cast<MappedMenus*>(self)->texts.push_back(item_texts(widget));
    return TRUE;
  }
  static std::vector<std::string> item_texts(GtkWidget* menu) {
    std::vector<std::string> out;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* i = items; i; i = i->next) {
      GtkWidget* box = gtk_bin_get_child(GTK_BIN(i->data));
      if (!GTK_IS_CONTAINER(box)) continue;
      GList* parts = gtk_container_get_children(GTK_CONTAINER(box));
      for (GList* p = parts; p; p = p->next)
        if (GTK_IS_LABEL(p->data)) out.emplace_back(gtk_label_get_text(GTK_LABEL(p->data)));
      g_list_free(parts);
    }
    g_list_free(items);
    return out;
  }
  guint signal = 0;
  gulong hook = 0;
  std::vector<std::vector<std::string>> texts;
};

TEST(MenuOrder, APopUpShowsWhatWasAppendedBeforeIt) {
  TAVRO_OPEN_TOOLKIT_OR_SKIP("no display for a pop-up");
  OrderedCalls f;
  GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show_all(gtk);
  f.app.add_window(std::make_shared<runtime::Window>("main", GTK_WINDOW(gtk)), f.view);

  Json menu = f.made("Menu", Json::object());
  Json target = {{"rid", menu[0]}, {"kind", "Menu"}};
  Json append = target;
  append["items"] = Json::array({Json{{"text", "Pictured"}, {"icon", kPixels}}});
  MappedMenus mapped;
  auto appended = f.send("append", append);
  auto shown = f.send("popup", target);
  EXPECT_TRUE(answered_json(appended.wait(), nullptr));
  EXPECT_TRUE(answered_json(shown.wait(), nullptr));
  EXPECT_EQ(mapped.texts, std::vector<std::vector<std::string>>{{"Pictured"}});
}

}  // namespace
}  // namespace tavro::services
