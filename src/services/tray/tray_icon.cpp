#include "services/tray/tray_icon.h"

#include "runtime/main_thread.h"
#include "support/thread_role.h"

namespace tavro::services::tray {

// Everything that must be let go on the main thread.
struct TrayIcon::Native {
  const AppIndicatorApi* api;
  GObj<GObject> indicator;
  GObj<GtkWidget> menu;  // the shell shown for the attached menu

  ~Native() {
    if (menu) gtk_widget_destroy(menu.get());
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
    native_->api->set_icon_theme_path(native_->indicator.get(), file->folder().c_str());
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
