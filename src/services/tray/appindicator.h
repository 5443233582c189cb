#pragma once
// The AppIndicator library, loaded when the first tray icon is made: desktops differ in
// which build they ship, and a program without a tray must not need one.
#include <gtk/gtk.h>

#include "support/result.h"

namespace tavro::services::tray {

struct AppIndicatorApi {
  GObject* (*create)(const char* id, const char* icon_name, int category);
  void (*set_status)(GObject*, int status);
  void (*set_menu)(GObject*, GtkMenu*);
  void (*set_icon_full)(GObject*, const char* icon_name, const char* description);
  void (*set_icon_theme_path)(GObject*, const char* path);
  void (*set_title)(GObject*, const char* title);
  void (*set_label)(GObject*, const char* label, const char* guide);

  static constexpr int kApplicationStatus = 0;  // category
  static constexpr int kPassive = 0, kActive = 1;  // status
};

// The library names, tried in this order.
inline constexpr const char* kAppIndicatorLibraries[] = {
    "libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so", "libappindicator3.so"};

// Loads once per process; later calls answer the first outcome. The failure reads
// "tray icon error: " and why.
Result<const AppIndicatorApi*> load_appindicator();

}  // namespace tavro::services::tray
