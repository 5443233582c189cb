/*
 * Parses pop-up positions sent by pages and shows a menu node as a pop-up over a window, either at
 * a given point or at the pointer. `show_popup` first takes down any pop-up already attached to
 * the window, builds a fresh menu shell, then attaches it to the window. The shell is destroyed on
 * an idle callback after it deactivates. Positions in physical pixels are divided by the window's
 * scale factor and then moved from the content widget's coordinates into the window's.
 */
#include "services/menu/menu_popup.h"

#include <cmath>
#include <vector>

#include "bridge/json_text.h"
#include "runtime/window.h"

namespace tavro::services::menu {

Result<PopupPosition> read_popup_position(const Json& value) {
  // Only a one-key object is accepted, for example {"Logical": {"x": 10, "y": 20}}; anything else,
  // including a non-numeric x or y, gets the same type-mismatch error.
  if (value.is_object() && value.size() == 1) {
    const std::string& unit = value.begin().key();
    const Json& point = value.begin().value();
    if ((unit == "Physical" || unit == "Logical") && point.is_object()) {
      auto x = point.find("x"), y = point.find("y");
      if (x != point.end() && y != point.end() && x->is_number() && y->is_number())
        return PopupPosition{unit == "Physical", x->get<double>(), y->get<double>()};
    }
  }
  return fail(bridge::type_mismatch("a position in physical or logical pixels", value));
}

namespace {

// Chosen items are activated after the menu is deactivated, so it is destroyed once the
// loop is idle again.
void on_deactivate(GtkMenuShell* menu, gpointer) {
  g_idle_add(
      [](gpointer p) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(p));
        return G_SOURCE_REMOVE;
      },
      menu);
}

}  // namespace

void pop_down_menus(GtkWindow* window) {
  if (!window) return;
  GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(window));  // owned by the toolkit
  // Mapped menus are gathered before any is deactivated, so the toolkit's list is not walked while
  // deactivation signals run. Attached menus that are not showing are left alone.
  std::vector<GtkMenu*> shown;
  for (GList* l = menus; l; l = l->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) shown.push_back(GTK_MENU(l->data));
  for (GtkMenu* menu : shown) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
}

Status show_popup(runtime::Window& window, GtkWidget* content, const std::shared_ptr<MenuNode>& menu,
                  std::optional<PopupPosition> at) {
  GtkWindow* gtk = window.gtk();
  if (!gtk) return fail("window not found");
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(gtk));
  if (!surface) return fail("the window is not shown");
  // Runs before the new shell is attached, so the window never holds two visible pop-ups from this
  // service.
  pop_down_menus(gtk);
  auto made = menu->make_shell(false, ShellPlace{window.label(), {}, {}});
  if (!made) return fail(made.error());
  GtkWidget* popup = *made;
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(gtk), nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(on_deactivate), nullptr);

  // A 1×1 anchor rectangle. If neither a position nor a pointer is available, it stays at the
  // window's top left.
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // Physical coordinates are divided by the scale factor. For example, (30, 45) at scale 2
    // becomes lround(15) = 15 and lround(22.5) = 23.
    double scale = at->physical ? gtk_widget_get_scale_factor(GTK_WIDGET(gtk)) : 1.0;
    rect.x = int(std::lround(at->x / scale));
    rect.y = int(std::lround(at->y / scale));
    // Skipped when the content is the window itself, since the point is already in window
    // coordinates.
    if (content && content != GTK_WIDGET(gtk))
      gtk_widget_translate_coordinates(content, GTK_WIDGET(gtk), rect.x, rect.y, &rect.x, &rect.y);
  } else if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface))) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
      gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }
  // Both gravities are north-west, so the menu's top-left corner sits on the chosen point.
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return {};
}

}  // namespace tavro::services::menu
