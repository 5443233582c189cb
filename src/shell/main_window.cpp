/*
 * Builds a top-level toolkit window and the web view that fills it from a WindowSettings. The web
 * context for the settings' data directory comes first, then the window's toolkit properties, the
 * view and its engine settings, registration with the application, signal wiring and the web-view
 * hooks. The first load and showing come last. The window-layer Window and WebView share the
 * settings' label, and the view's signal handlers use that label, held in a ViewBinding, to find
 * the view again.
 */
#include "shell/main_window.h"

#include <webkit2/webkit2.h>

#include "bridge/assets/asset_scheme.h"
#include "shell/history_buttons.h"
#include "shell/navigation_decision.h"
#include "shell/offline_fallback.h"
#include "shell/permission_request.h"
#include "shell/web_data.h"
#include "shell/web_process_watch.h"
#include "shell/window_event_source.h"
#include "runtime/window_ops.h"
#include "support/gobject.h"

namespace tavro::shell {

using context::WindowSettings;

// An app page path goes on the asset origin, with a slash added when missing, so "index.html" and
// "/index.html" both give the origin followed by "/index.html". The other two variants load their
// URL as written.
std::string first_address(const WindowSettings& settings) {
  struct Visit {
    std::string operator()(const context::AppPagePath& p) const {
      return std::string(bridge::kAssetOrigin) + (p.path.starts_with('/') ? "" : "/") + p.path;
    }
    std::string operator()(const context::ExternalAddress& a) const { return a.url.href(); }
    std::string operator()(const context::CustomSchemeAddress& a) const { return a.url.href(); }
  };
  return std::visit(Visit{}, settings.url);
}

namespace {

GtkWindow* build_window(const WindowSettings& s) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, int(s.width), int(s.height));
  GdkGeometry hints{};
  int mask = 0;
  // Hints are set only when a bound is given. A missing minimum becomes 0 and a missing maximum
  // becomes G_MAXSHORT, so giving only max_width also caps the height at 32767.
  if (s.min_width || s.min_height) {
    hints.min_width = int(s.min_width.value_or(0));
    hints.min_height = int(s.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_width || s.max_height) {
    hints.max_width = int(s.max_width.value_or(G_MAXSHORT));
    hints.max_height = int(s.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  // With no bound set, no geometry hints are applied at all.
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_deletable(window, s.closable);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_accept_focus(window, s.focusable);
  // Shown without taking the focus when asked; the user's click gives it later.
  if (!s.focus) gtk_window_set_focus_on_map(window, FALSE);
  // The toolkit draws every window of the program in one variant.
  if (s.theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 gboolean(*s.theme == context::Theme::Dark), nullptr);
  if (s.skip_taskbar) gtk_window_set_skip_taskbar_hint(window, TRUE);
  if (s.visible_on_all_workspaces) gtk_window_stick(window);
  // A position needs both coordinates; with only one, the window is centred if asked and otherwise
  // left to default placement.
  if (s.x && s.y)
    gtk_window_move(window, int(*s.x), int(*s.y));
  else if (s.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Maximize and fullscreen are requested before the window is shown; the toolkit applies them
  // when it maps the window.
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
  return window;
}

// Settings the toolkit keeps no flag for go through the window layer, which remembers them
// for the page's questions.
void apply_window_layer_settings(runtime::Window& window, const WindowSettings& s, const context::RgbaImage* icon) {
  // Maximizable and minimizable are always written, true or false, so the window layer holds a
  // value for both; always-on-top is only ever turned on here.
  runtime::set_maximizable(window, s.maximizable);
  runtime::set_minimizable(window, s.minimizable);
  if (s.always_on_top) runtime::set_always_on_top(window, true);
  // The icon is used only when its buffer holds exactly width × height × 4 bytes and both sides
  // are positive. A 16×16 icon needs 1024 bytes; any other size is skipped without an error.
  if (icon && icon->rgba.size() == size_t(icon->width) * icon->height * 4 && icon->width > 0 && icon->height > 0)
    runtime::set_icon(window, icon->rgba, icon->width, icon->height);
}

void apply_engine_settings(WebKitWebView* view, WebKitWebContext* web_context, const WindowSettings& s) {
  if (WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view))
    webkit_input_method_context_set_enable_preedit(im, FALSE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_use_system_appearance_for_scrollbars(web_context, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, TRUE);
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  // Developer tools are on only when the setting is present and true; absent means off.
  if (s.devtools.value_or(false)) webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (s.javascript_disabled) webkit_settings_set_enable_javascript(settings, FALSE);
}

// Signal data of a web view: its application and label.
struct ViewBinding {
  // The user data of the view's signal handlers. The label lets each decision look the WebView up
  // again through the application.
  runtime::App* app;
  std::string label;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* b = static_cast<ViewBinding*>(data);
  return handle_policy_decision(*b->app, b->label, decision, type);
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* b = static_cast<ViewBinding*>(data);
  return handle_permission_request(*b->app, b->label, request);
}

// The page closed itself: the view goes, its window stays open and empty.
void on_page_close(WebKitWebView* view, gpointer) {
  // Only the view widget is destroyed; its window stays open and empty.
  gtk_widget_destroy(GTK_WIDGET(view));
}

void connect_view_signals(runtime::App& app, WebKitWebView* view, const std::string& label) {
  auto* b = attach_owned(view, "tavro-view-binding", std::make_unique<ViewBinding>(ViewBinding{&app, label}));
  g_signal_connect(view, "close", G_CALLBACK(on_page_close), b);
  connect_history_buttons(GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), b);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), b);
  keep_builtin_page_on_failed_load(view);
  recover_ended_web_process(view);
}

}  // namespace

Status create_window(runtime::App& app, WebContexts& contexts, const WindowSettings& s,
                     const context::RgbaImage* icon) {
  // The context comes first: if it cannot be had, no window is built and its error becomes the
  // start-up reason.
  auto data_dir = webview_data_directory(s);
  auto web_context = contexts.context_for(app, data_dir);
  if (!web_context) return fail(web_context.error());

  GtkWindow* gtk_window = build_window(s);
  // The window joins the toolkit application only when there is one.
  if (app.gtk_app()) gtk_window_set_application(gtk_window, app.gtk_app());
  // The web context is set at construction, because the engine does not let a view change it
  // afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *web_context, nullptr));
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
  apply_engine_settings(view, *web_context, s);

  auto window = std::make_shared<runtime::Window>(s.label, gtk_window);
  apply_window_layer_settings(*window, s, icon);
  auto webview = std::make_shared<runtime::WebView>(s.label, s.label, view);
  // Registered before the signals are connected and before webview_created runs the hooks, so
  // handlers and hooks can already find both by label.
  app.add_window(window, webview);
  connect_window_events(app, window);
  connect_view_signals(app, view, s.label);
  app.webview_created(*webview);

  // The first load starts only after the handlers and hooks are in place, so even the first
  // navigation goes through decide-policy.
  webkit_web_view_load_uri(view, first_address(s).c_str());
  // The view is shown on its own, so a window made invisible still has a shown child when it later
  // appears.
  gtk_widget_show(GTK_WIDGET(view));
  if (s.visible) gtk_widget_show(GTK_WIDGET(gtk_window));
  // Focus is grabbed only when asked, matching the focus-on-map choice made in build_window.
  if (s.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

}  // namespace tavro::shell
