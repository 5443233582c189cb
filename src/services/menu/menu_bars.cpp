/*
 * Tracks each window's menu bar by window label and installs a menu into it with a fresh
 * accelerator group. set_window_menu pins a window to its own menu. set_app_menu and window_opened
 * fill windows that have no menu or that still follow the application-wide one. The set functions
 * return the menu they replaced.
 */
#include "services/menu/menu_bars.h"

#include "runtime/app.h"
#include "runtime/window.h"
#include "services/menu/menu_builder.h"

namespace tavro::services::menu {

MenuBars::Bar& MenuBars::bar_for(runtime::Window& window) {
  Bar& bar = bars_[window.label()];
  // A new GtkWindow under a reused label discards the old bar state, accel group included, rather
  // than detaching it from a window that is gone.
  if (bar.window != window.gtk()) bar = Bar{.window = window.gtk()};
  return bar;
}

Status MenuBars::show(runtime::Window& window, Bar& bar, std::shared_ptr<MenuNode> menu) {
  GtkWindow* gtk = window.gtk();
  if (!gtk) return fail("window not found");
  if (!gtk_window_get_application(gtk)) return menu_error("Gtk Window doesn't have an application");
  GObj<GtkAccelGroup> accel(adopt_ref, gtk_accel_group_new());
  auto made = menu->make_shell(true, ShellPlace{window.label(), accel, {}});
  if (!made) return menu_error(made.error());
  GtkWidget* widget = *made;
  if (Status s = runtime::set_menu_bar(window, widget); !s) {
    gtk_widget_destroy(widget);
    return menu_error(s.error());
  }
  // The old accelerator group is removed only after the new bar is in place, so a failure earlier
  // leaves the previous bar and its shortcuts working.
  if (bar.accel) gtk_window_remove_accel_group(gtk, bar.accel.get());
  gtk_window_add_accel_group(gtk, accel.get());
  bar.widget = widget;
  bar.accel = std::move(accel);
  bar.menu = std::move(menu);
  return {};
}

Result<std::shared_ptr<MenuNode>> MenuBars::set_window_menu(runtime::Window& window, std::shared_ptr<MenuNode> menu) {
  Bar& bar = bar_for(window);
  auto previous = bar.menu;
  if (Status s = show(window, bar, std::move(menu)); !s) return fail(s.error());
  bar.follows_app = false;
  return previous;
}

Result<std::shared_ptr<MenuNode>> MenuBars::set_app_menu(runtime::App& app, std::shared_ptr<MenuNode> menu) {
  auto previous = app_menu_;
  app_menu_ = menu;
  for (const auto& window : app.windows()) {
    Bar& bar = bar_for(*window);
    if (bar.menu && !bar.follows_app) continue;
    if (Status s = show(*window, bar, menu); !s) return fail(s.error());
    bar.follows_app = true;
  }
  return previous;
}

void MenuBars::window_opened(runtime::Window& window) {
  if (!app_menu_) return;
  Bar& bar = bar_for(window);
  if (bar.menu) return;
  if (show(window, bar, app_menu_)) bar.follows_app = true;
}

}  // namespace tavro::services::menu
