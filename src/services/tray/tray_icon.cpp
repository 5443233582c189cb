#include "services/tray/tray_icon.h"

#include <vector>

#include "runtime/main_thread.h"
#include "support/thread_role.h"

namespace tavro::services::tray {

namespace {

// Without a tray watcher on the bus the indicator library falls back to a status icon and
// then looks its theme folder up in the default icon theme's search path, reading past the
// list's end when the folder is missing. So the folder shown is put on that path before the
// library sees it, and the one put there before is taken off, keeping the path bounded.
// True when `add` was put there by this call.
bool swap_search_folder(const std::string& remove, const std::string& add) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return false;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  std::vector<const gchar*> kept;
  bool changed = false, present = false;
  for (gint i = 0; i < count; ++i) {
    if (!remove.empty() && remove == paths[i]) {
      changed = true;
      continue;
    }
    present = present || add == paths[i];
    kept.push_back(paths[i]);
  }
  if (!add.empty() && !present) {
    kept.push_back(add.c_str());
    changed = true;
  }
  if (changed) gtk_icon_theme_set_search_path(theme, kept.data(), static_cast<gint>(kept.size()));
  g_strfreev(paths);
  return !add.empty() && !present;
}

}  // namespace

// Everything that must be let go on the main thread.
struct TrayIcon::Native {
  const AppIndicatorApi* api;
  GObj<GObject> indicator;
  GObj<GtkWidget> menu;  // the shell shown for the attached menu
  std::string search_folder;  // put on the icon theme's search path by us

  ~Native() {
    if (menu) gtk_widget_destroy(menu.get());
    indicator = {};  // its last updates still read the search path
    swap_search_folder(search_folder, "");
  }

  void show_from(const std::string& folder) {
    if (folder != search_folder) search_folder = swap_search_folder(search_folder, folder) ? folder : "";
    api->set_icon_theme_path(indicator.get(), folder.c_str());
  }
};

TrayIcon::TrayIcon(const AppIndicatorApi& api, std::string id) : native_(std::make_unique<Native>()), id_(std::move(id)) {
  native_->api = &api;
  native_->indicator = GObj<GObject>(adopt_ref, api.create(id_.c_str(), "", AppIndicatorApi::kApplicationStatus));
  // The tray shows nothing for an indicator without a menu.
  (void)set_menu(nullptr, "");
  api.set_status(native_->indicator.get(), AppIndicatorApi::kActive);
}

TrayIcon::~TrayIcon() {
  auto native = std::shared_ptr<Native>(std::move(native_));
  runtime::run_on_main([native] {});
}

std::optional<std::string> TrayIcon::temp_dir() const {
  std::lock_guard lock(picture_mutex_);
  return temp_dir_;
}

void TrayIcon::set_temp_dir(std::optional<std::string> folder) {
  std::lock_guard lock(picture_mutex_);
  temp_dir_ = std::move(folder);
}

std::shared_ptr<const IconFile> TrayIcon::picture() const {
  std::lock_guard lock(picture_mutex_);
  return picture_;
}

std::shared_ptr<const IconFile> TrayIcon::show_picture(std::shared_ptr<const IconFile> file) {
  TAVRO_MAIN_THREAD_ONLY();
  if (file) {
    native_->show_from(file->folder());
    native_->api->set_icon_full(native_->indicator.get(), file->name().c_str(), "");
  } else {
    native_->api->set_icon_full(native_->indicator.get(), "", "");
  }
  std::lock_guard lock(picture_mutex_);
  return std::exchange(picture_, std::move(file));
}

Status TrayIcon::set_menu(std::shared_ptr<menu::MenuNode> menu, const std::string& window_label) {
  GtkWidget* shell;
  if (menu) {
    auto made = menu->make_shell(false, menu::ShellPlace{window_label, {}, {}});
    if (!made) return fail(made.error());
    shell = *made;
  } else {
    shell = gtk_menu_new();
  }
  GObj<GtkWidget> owned = GObj<GtkWidget>::sink(shell);
  native_->api->set_menu(native_->indicator.get(), GTK_MENU(shell));
  if (native_->menu) gtk_widget_destroy(native_->menu.get());
  native_->menu = std::move(owned);
  return {};
}

void TrayIcon::set_tooltip(const std::optional<std::string>& text) {
  native_->api->set_title(native_->indicator.get(), text ? text->c_str() : nullptr);
}

void TrayIcon::set_title(const std::optional<std::string>& text) {
  native_->api->set_label(native_->indicator.get(), text ? text->c_str() : "", "");
}

void TrayIcon::set_visible(bool visible) {
  native_->api->set_status(native_->indicator.get(), visible ? AppIndicatorApi::kActive : AppIndicatorApi::kPassive);
}

}  // namespace tavro::services::tray
