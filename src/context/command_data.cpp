/*
 * Holds, as constant arrays, every page command the access table and permission manifests know,
 * split per service into commands granted to pages, commands known but refused, and the permission
 * names of the service's default group. kServices ties each service's three lists to its name in
 * command paths and to its manifest key. The accessors at the end hand the arrays out as spans
 * over static storage. The table builder reads only the granted lists and the doubled names, while
 * the manifest builder reads all three lists plus the core group names and the opener addresses.
 */
#include "context/command_data.h"

namespace tavro::context {
namespace {

using S = std::string_view;

// Each name becomes a full command such as "plugin:app|version", allowed from the main window's
// own pages, the development origin and the web application's origin.
constexpr S kAppGranted[] = {"bundle_type", "identifier", "name", "register_listener",
                             "remove_listener", "runtime_version", "supports_multiple_windows",
                             "version"};
// Listed only so the manifest gets an allow and a deny permission for each; no grant is built, so
// page calls to these are refused.
constexpr S kAppOther[] = {"app_hide", "app_show", "default_window_icon", "exit",
                           "fetch_data_store_identifiers", "remove_data_store", "set_app_theme",
                           "set_dock_visibility"};
// Permission names, not commands: a command's underscores become hyphens behind "allow-", so
// "runtime_version" appears as "allow-runtime-version". This order is the default group's order.
constexpr S kAppDefault[] = {"allow-version", "allow-name", "allow-runtime-version",
                             "allow-identifier", "allow-bundle-type", "allow-register-listener",
                             "allow-remove-listener", "allow-supports-multiple-windows"};

// All four are also in kDoubled, so each holds six grants instead of three.
constexpr S kEventGranted[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr S kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

// With no refused list, the image manifest holds ten permissions: an allow and a deny for each of
// these five.
constexpr S kImageGranted[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// "from_bytes" gives "allow-from-bytes"; one entry per granted command.
constexpr S kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                               "allow-size"};

// 22 commands, the second longest granted list after window.
constexpr S kMenuGranted[] = {"append", "create_default", "get", "insert", "is_checked", "is_enabled",
                              "items", "new", "popup", "prepend", "remove", "remove_at",
                              "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
                              "set_enabled", "set_icon", "set_text", "text"};
// The 22 names pair one to one with the 22 granted menu commands, so this group covers the whole
// granted list.
constexpr S kMenuDefault[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
    "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
    "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled",
    "allow-set-enabled", "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked", "allow-set-icon"};

// Eight commands; with no refused list the manifest holds sixteen permissions.
constexpr S kPathGranted[] = {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                              "resolve", "resolve_directory"};
// "resolve_directory" appears here as "allow-resolve-directory".
constexpr S kPathDefault[] = {"allow-resolve-directory", "allow-resolve", "allow-normalize",
                              "allow-join", "allow-dirname", "allow-extname", "allow-basename",
                              "allow-is-absolute"};

// A single command, full name "plugin:resources|close".
constexpr S kResourcesGranted[] = {"close"};
constexpr S kResourcesDefault[] = {"allow-close"};

// Twelve commands, each with a matching entry in kTrayDefault.
constexpr S kTrayGranted[] = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
constexpr S kTrayDefault[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"};

// Only these four webview commands reach the table.
constexpr S kWebviewGranted[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                 "webview_size"};
// Fourteen refused commands, so the webview manifest holds (4 + 14) × 2 = 36 permissions.
constexpr S kWebviewOther[] = {"clear_all_browsing_data", "create_webview", "create_webview_window",
                               "print", "reparent", "set_webview_auto_resize",
                               "set_webview_background_color", "set_webview_focus",
                               "set_webview_position", "set_webview_size", "set_webview_zoom",
                               "webview_close", "webview_hide", "webview_show"};
// Covers exactly the four granted webview commands.
constexpr S kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                 "allow-webview-size", "allow-internal-toggle-devtools"};

// 37 commands, the longest granted list; is_fullscreen and is_maximized are also in kDoubled and
// hold six grants.
constexpr S kWindowGranted[] = {
    "activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
    "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "scale_factor", "scene_identifier", "set_always_on_top", "set_focus", "set_icon", "show",
    "start_dragging", "theme", "title", "toggle_maximize", "unminimize"};
// 42 refused commands; with the granted ones the window manifest holds 79 × 2 = 158 permissions.
constexpr S kWindowOther[] = {
    "center", "create", "destroy", "hide", "maximize", "request_user_attention",
    "set_always_on_bottom", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
    "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "start_resize_dragging", "unmaximize"};
// 28 names; granted commands such as close, minimize and set_focus have no entry here, so this
// group is narrower than what the table grants.
constexpr S kWindowDefault[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
    "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
    "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
    "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
    "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
    "allow-internal-toggle-maximize"};

// Full name "plugin:deep-link|get_current"; the manifest key and the path name are the same here.
constexpr S kDeepLinkGranted[] = {"get_current"};
// These names also occur under global-shortcut, which is harmless because each service gets its
// own prefix and manifest.
constexpr S kDeepLinkOther[] = {"is_registered", "register", "unregister"};
constexpr S kDeepLinkDefault[] = {"allow-get-current"};

// No granted list, so no "plugin:global-shortcut|" entry reaches the table and its default group
// is empty.
constexpr S kShortcutOther[] = {"is_registered", "register", "register_all", "unregister",
                                "unregister_all"};

// Log grants nothing to pages; "allow-log" exists in its manifest only because log is listed as
// refused.
constexpr S kLogOther[] = {"log"};
constexpr S kLogDefault[] = {"allow-log"};

// The opener's granted calls are also bounded by its global URL scope, built from kOpenerUrls.
constexpr S kOpenerGranted[] = {"open_url", "reveal_item_in_dir"};
// Refused, yet still given allow-open-path and deny-open-path in the manifest.
constexpr S kOpenerOther[] = {"open_path"};
// "allow-default-urls" is not made from a command; build_permission_manifests adds it with the
// opener addresses as its allowed scope.
constexpr S kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};

// Seven commands, each matched by one name in kOsDefault.
constexpr S kOsGranted[] = {"arch", "exe_extension", "family", "locale", "os_type", "platform",
                            "version"};
// The only os command the table does not grant.
constexpr S kOsOther[] = {"hostname"};
constexpr S kOsDefault[] = {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale",
                            "allow-os-type", "allow-platform", "allow-version"};

// Only restart is granted; exit stays in the manifest as an allow and deny pair.
constexpr S kProcessGranted[] = {"restart"};
constexpr S kProcessOther[] = {"exit"};
constexpr S kProcessDefault[] = {"allow-exit", "allow-restart"};

// All four updater commands are granted.
constexpr S kUpdaterGranted[] = {"check", "download", "download_and_install", "install"};
// Same four commands, in a different order.
constexpr S kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                 "allow-download-and-install"};

// Empty span for a slot a service lacks: an empty granted list adds no table entries, and an empty
// default list gives an empty group.
constexpr std::span<const S> kNone;

// Fields: path name, manifest key, granted, refused, default group. Core services keep the bare
// name in command paths but a "core:" manifest key, so "plugin:window|close" belongs to manifest
// "core:window".
constexpr ServiceCommands kServices[] = {
    {"app", "core:app", kAppGranted, kAppOther, kAppDefault},
    {"event", "core:event", kEventGranted, kNone, kEventDefault},
    {"image", "core:image", kImageGranted, kNone, kImageDefault},
    {"menu", "core:menu", kMenuGranted, kNone, kMenuDefault},
    {"path", "core:path", kPathGranted, kNone, kPathDefault},
    {"resources", "core:resources", kResourcesGranted, kNone, kResourcesDefault},
    {"tray", "core:tray", kTrayGranted, kNone, kTrayDefault},
    {"webview", "core:webview", kWebviewGranted, kWebviewOther, kWebviewDefault},
    {"window", "core:window", kWindowGranted, kWindowOther, kWindowDefault},
    {"deep-link", "deep-link", kDeepLinkGranted, kDeepLinkOther, kDeepLinkDefault},
    {"global-shortcut", "global-shortcut", kNone, kShortcutOther, kNone},
    {"log", "log", kNone, kLogOther, kLogDefault},
    {"opener", "opener", kOpenerGranted, kOpenerOther, kOpenerDefault},
    {"os", "os", kOsGranted, kOsOther, kOsDefault},
    {"process", "process", kProcessGranted, kProcessOther, kProcessDefault},
    {"updater", "updater", kUpdaterGranted, kNone, kUpdaterDefault},
};

// Full command names, compared whole by held_twice; an entry without the "plugin:" prefix and "|"
// separator would never match.
constexpr S kDoubled[] = {"plugin:event|emit",   "plugin:event|emit_to",
                          "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:window|is_fullscreen", "plugin:window|is_maximized"};

// Nine names of the form "<manifest key>:default", one per core service; they form the default
// group of the "core" manifest.
constexpr S kCoreDefault[] = {"core:path:default",      "core:event:default", "core:window:default",
                              "core:webview:default",   "core:app:default",   "core:image:default",
                              "core:resources:default", "core:menu:default",  "core:tray:default"};

// Kept in this order; each becomes {"url": pattern} through default_url_scope.
constexpr S kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

// Spans over static arrays, valid for the whole run.
std::span<const ServiceCommands> service_commands() { return kServices; }
std::span<const std::string_view> doubly_granted_commands() { return kDoubled; }
std::span<const std::string_view> core_default_groups() { return kCoreDefault; }
std::span<const std::string_view> default_opener_urls() { return kOpenerUrls; }

}  // namespace tavro::context
