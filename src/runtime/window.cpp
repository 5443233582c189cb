#include "runtime/window.h"

namespace tavro::runtime {

Window::Window(std::string label, GtkWindow* window) : label_(std::move(label)), window_(window) {}

void Window::show() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void Window::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void Window::unminimize() {
  if (window_) gtk_window_deiconify(window_);
}

void Window::set_focus() {
  if (window_) gtk_window_present(window_);
}

bool Window::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool Window::is_focused() const { return window_ && gtk_window_is_active(window_); }

bool Window::is_fullscreen() const {
  if (!window_) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

WebView::WebView(std::string label, std::string window_label, WebKitWebView* view)
    : label_(std::move(label)), window_label_(std::move(window_label)), view_(view) {}

Status WebView::navigate(const std::string& url) {
  if (!view_) return fail("the webview has been closed");
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

Status WebView::evaluate_script(const std::string& script) {
  if (!view_) return fail("the webview has been closed");
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

std::string WebView::current_uri() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

}  // namespace tavro::runtime
