#pragma once
// A window and the web view inside it, found by label. Every method that touches GTK or
// WebKit must run on the main thread; callers elsewhere go through main_thread.h.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>

#include "runtime/widget_ref.h"
#include "support/gobject.h"
#include "support/result.h"
#include "support/thread_role.h"

namespace tavro::runtime {

class WebView;

class Window {
 public:
  Window(std::string label, GtkWindow* window);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  const std::string& label() const { return label_; }
  // Null once destroyed. Every toolkit call on the window goes through here.
  GtkWindow* gtk() const {
    TAVRO_MAIN_THREAD_ONLY();
    return GTK_WINDOW(window_.get());
  }
  bool destroyed() const { return window_.get() == nullptr; }

  // Main thread only.
  void show();
  void hide();
  void unminimize();
  // Shows, raises and focuses the window. The request carries the X server's current time,
  // so a window manager that prevents focus stealing honours it even when the user last
  // touched another program.
  void set_focus();
  bool is_visible() const;
  bool is_focused() const;
  bool is_fullscreen() const;
  bool is_maximized() const;
  bool is_minimized() const;

 private:
  std::string label_;
  WidgetRef window_;  // owned by GTK's toplevel list
};

// Puts `bar` (a menu bar, or null for none) above the window's content, replacing the bar
// set before. Main thread only.
Status set_menu_bar(Window& window, GtkWidget* bar);

class WebView {
 public:
  WebView(std::string label, std::string window_label, WebKitWebView* view);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  const std::string& label() const { return label_; }
  const std::string& window_label() const { return window_label_; }
  // Null once destroyed. Every engine call on the view goes through here.
  WebKitWebView* webkit() const {
    TAVRO_MAIN_THREAD_ONLY();
    return WEBKIT_WEB_VIEW(view_.get());
  }

  // Main thread only. Script results are not awaited; failures are dropped.
  Status navigate(const std::string& url);
  Status evaluate_script(const std::string& script);
  std::string current_uri() const;
  // Whether a page has replaced the view's initial empty document: a load has committed.
  bool has_page() const;

 private:
  std::string label_;
  std::string window_label_;
  WidgetRef view_;  // owned by its GTK container
};

}  // namespace tavro::runtime
