/*
 * Wraps a GTK window and a WebKit view, each reached through a WidgetRef, so every operation first
 * fetches the widget and does nothing, fails or answers false once it is destroyed. set_menu_bar
 * reshapes the window's child tree once, wrapping the content in a marked vertical box, and then
 * swaps the marked bar on each call. WebView marks its widget when a load commits, and has_page
 * reads that mark back.
 */
#include "runtime/window.h"

#include "runtime/x11_window.h"

namespace tavro::runtime {

Window::Window(std::string label, GtkWindow* window) : label_(std::move(label)), window_(GTK_WIDGET(window)) {}

void Window::show() {
  if (GtkWindow* w = gtk()) gtk_widget_show(GTK_WIDGET(w));
}

void Window::hide() {
  if (GtkWindow* w = gtk()) gtk_widget_hide(GTK_WIDGET(w));
}

void Window::unminimize() {
  if (GtkWindow* w = gtk()) gtk_window_deiconify(w);
}

void Window::set_focus() {
  // "Now" unknown would become the last input this program saw, which loses to any later
  // click in another program.
  if (GtkWindow* w = gtk()) gtk_window_present_with_time(w, x11_server_time(GTK_WIDGET(w)));
}

bool Window::is_visible() const {
  GtkWindow* w = gtk();
  return w && gtk_widget_get_visible(GTK_WIDGET(w));
}

bool Window::is_focused() const {
  GtkWindow* w = gtk();
  return w && gtk_window_is_active(w);
}

namespace {
bool has_state(GtkWindow* window, GdkWindowState state) {
  // A window not yet realized has no GDK window, so every state reads false until it is realized.
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & state);
}
}  // namespace

bool Window::is_fullscreen() const { return has_state(gtk(), GDK_WINDOW_STATE_FULLSCREEN); }

bool Window::is_maximized() const { return has_state(gtk(), GDK_WINDOW_STATE_MAXIMIZED); }

bool Window::is_minimized() const { return has_state(gtk(), GDK_WINDOW_STATE_ICONIFIED); }

namespace {
constexpr char kMenuBox[] = "tavro-menu-box";
constexpr char kMenuBar[] = "tavro-menu-bar";
}  // namespace

Status set_menu_bar(Window& window, GtkWidget* bar) {
  GtkWindow* gtk = window.gtk();
  if (!gtk) return fail("window not found");
  // The content moves into a vertical box the first time, below the bar.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(gtk));
  // The box is recognised by its own mark, not by its type, so a window whose child is some other
  // box still gets wrapped.
  if (!box || !g_object_get_data(G_OBJECT(box), kMenuBox)) {
    GtkWidget* content = box;
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_set_data(G_OBJECT(box), kMenuBox, box);
    if (content) {
      // Removing the content drops the window's reference to it; the extra one keeps it alive
      // until the box holds its own.
      g_object_ref(content);
      gtk_container_remove(GTK_CONTAINER(gtk), content);
      // Packed at the end and expanding, the content takes all the space left below the bar.
      gtk_box_pack_end(GTK_BOX(box), content, TRUE, TRUE, 0);
      g_object_unref(content);
    }
    gtk_container_add(GTK_CONTAINER(gtk), box);
    gtk_widget_show(box);
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  // Every marked bar is destroyed, so a null bar removes the old one and repeated calls never
  // stack two bars.
  for (GList* c = children; c; c = c->next)
    if (g_object_get_data(G_OBJECT(c->data), kMenuBar)) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  if (bar) {
    g_object_set_data(G_OBJECT(bar), kMenuBar, bar);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    // Moving the bar to index 0 keeps it first even if other children were packed at the start.
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show(bar);
  }
  return {};
}

namespace {

constexpr char kHasPageKey[] = "tavro-has-page";

void note_committed_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The mark is set on commit and never cleared, so has_page stays true through every later load.
  if (event == WEBKIT_LOAD_COMMITTED) g_object_set_data(G_OBJECT(view), kHasPageKey, GINT_TO_POINTER(1));
}

}  // namespace

WebView::WebView(std::string label, std::string window_label, WebKitWebView* view)
    : label_(std::move(label)), window_label_(std::move(window_label)), view_(GTK_WIDGET(view)) {
  if (view) g_signal_connect(view, "load-changed", G_CALLBACK(note_committed_load), nullptr);
}

Status WebView::navigate(const std::string& url) {
  WebKitWebView* view = webkit();
  if (!view) return fail("the webview has been closed");
  webkit_web_view_load_uri(view, url.c_str());
  return {};
}

Status WebView::evaluate_script(const std::string& script) {
  WebKitWebView* view = webkit();
  if (!view) return fail("the webview has been closed");
  // No callback is given, so the script's result and any error are discarded.
  webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return {};
}

bool WebView::has_page() const {
  WebKitWebView* view = webkit();
  return view && g_object_get_data(G_OBJECT(view), kHasPageKey);
}

std::string WebView::current_uri() const {
  WebKitWebView* view = webkit();
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // A closed view, or one with no URI yet, gives an empty string.
  return uri ? uri : "";
}

}  // namespace tavro::runtime
