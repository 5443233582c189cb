/*
 * Reads and writes WindowSettings through one constexpr table of 63 key specs, each tying a JSON
 * key and its optional second spelling to a member, a reader and a writer. An object is matched by
 * key name and an array by position in table order; both send each value through apply, which puts
 * the key's first name into any error. Text input is parsed first with a callback that catches
 * repeated top-level keys, and only then read. Writing walks the same table, so the written key
 * order and equality both follow it. main_window_settings starts from the member defaults and
 * overrides the values of the window `main`.
 */
#include "context/window_settings.h"

#include <set>

#include "context/product.h"
#include "context/window_values.h"

namespace tavro::context {
namespace {

using namespace window_values;

// Pulls T out of Result<T> so optional_of can name its return type when it is given only a reader
// function as a template argument.
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};

// Null means the same as an absent key.
template <auto Read>
auto optional_of(const Json& v) -> Result<std::optional<typename ResultValue<decltype(Read(v))>::type>> {
  using T = typename ResultValue<decltype(Read(v))>::type;
  // Only null becomes an empty optional; any other value still goes through Read, so a value of
  // the wrong type fails instead of being dropped.
  if (v.is_null()) return std::optional<T>();
  TAVRO_TRY(T value, Read(v));
  return std::optional<T>(std::move(value));
}

// Plain function pointers let the whole table be constexpr; `name` is the spelling used in errors
// and in written JSON.
struct KeySpec {
  std::string_view name;
  std::string_view second;  // empty when the key has one form only
  Status (*read)(const Json&, WindowSettings&);
  Json (*write)(const WindowSettings&);
};

// Stores the reader's value in the member named by the pointer-to-member; a reader failure returns
// through TAVRO_TRY.
template <auto Member, auto Read>
Status read_into(const Json& v, WindowSettings& s) {
  TAVRO_TRY(s.*Member, Read(v));
  return {};
}

// The to_json overload is chosen by the member's type; an optional member writes null when empty.
template <auto Member>
Json write_from(const WindowSettings& s) {
  return to_json(s.*Member);
}

// Bundles the read and write instantiations for one member; an omitted `second` leaves the key
// with one spelling only.
template <auto Member, auto Read>
constexpr KeySpec key(std::string_view name, std::string_view second = {}) {
  return {name, second, &read_into<Member, Read>, &write_from<Member>};
}

using W = WindowSettings;
// Short names for the two most used optional readers, to keep table entries on one line.
constexpr auto kOptText = &optional_of<&read_text>;
constexpr auto kOptNumber = &optional_of<&read_number>;

// The order here is the order of the array form and of written JSON; the count 63 must also match
// window_settings_keys and the WindowSettingsKey array in the header.
constexpr std::array<KeySpec, 63> kKeys = {{
    key<&W::label, &read_text>("label"),
    key<&W::create, &read_bool>("create"),
    key<&W::url, &read_address>("url"),
    key<&W::user_agent, kOptText>("userAgent", "user-agent"),
    key<&W::drag_drop_enabled, &read_bool>("dragDropEnabled", "drag-drop-enabled"),
    key<&W::center, &read_bool>("center"),
    key<&W::x, kOptNumber>("x"),
    key<&W::y, kOptNumber>("y"),
    key<&W::width, &read_number>("width"),
    key<&W::height, &read_number>("height"),
    key<&W::min_width, kOptNumber>("minWidth", "min-width"),
    key<&W::min_height, kOptNumber>("minHeight", "min-height"),
    key<&W::max_width, kOptNumber>("maxWidth", "max-width"),
    key<&W::max_height, kOptNumber>("maxHeight", "max-height"),
    key<&W::prevent_overflow, &optional_of<&read_prevent_overflow>>("preventOverflow", "prevent-overflow"),
    key<&W::resizable, &read_bool>("resizable"),
    key<&W::maximizable, &read_bool>("maximizable"),
    key<&W::minimizable, &read_bool>("minimizable"),
    key<&W::closable, &read_bool>("closable"),
    key<&W::title, &read_text>("title"),
    key<&W::fullscreen, &read_bool>("fullscreen"),
    key<&W::focus, &read_bool>("focus"),
    key<&W::focusable, &read_bool>("focusable"),
    key<&W::transparent, &read_bool>("transparent"),
    key<&W::maximized, &read_bool>("maximized"),
    key<&W::visible, &read_bool>("visible"),
    key<&W::decorations, &read_bool>("decorations"),
    key<&W::always_on_bottom, &read_bool>("alwaysOnBottom", "always-on-bottom"),
    key<&W::always_on_top, &read_bool>("alwaysOnTop", "always-on-top"),
    key<&W::visible_on_all_workspaces, &read_bool>("visibleOnAllWorkspaces", "visible-on-all-workspaces"),
    key<&W::content_protected, &read_bool>("contentProtected", "content-protected"),
    key<&W::skip_taskbar, &read_bool>("skipTaskbar", "skip-taskbar"),
    key<&W::window_classname, kOptText>("windowClassname"),
    key<&W::no_redirection_bitmap, &read_bool>("noRedirectionBitmap", "no-redirection-bitmap"),
    key<&W::theme, &optional_of<&read_theme>>("theme"),
    key<&W::title_bar_style, &read_title_bar_style>("titleBarStyle", "title-bar-style"),
    key<&W::traffic_light_position, &optional_of<&read_position>>("trafficLightPosition",
                                                                   "traffic-light-position"),
    key<&W::hidden_title, &read_bool>("hiddenTitle", "hidden-title"),
    key<&W::accept_first_mouse, &read_bool>("acceptFirstMouse", "accept-first-mouse"),
    key<&W::tabbing_identifier, kOptText>("tabbingIdentifier", "tabbing-identifier"),
    key<&W::additional_browser_args, kOptText>("additionalBrowserArgs", "additional-browser-args"),
    key<&W::shadow, &read_bool>("shadow"),
    key<&W::window_effects, &optional_of<&read_effects>>("windowEffects", "window-effects"),
    key<&W::incognito, &read_bool>("incognito"),
    key<&W::parent, kOptText>("parent"),
    key<&W::proxy_url, &optional_of<&read_absolute_url>>("proxyUrl", "proxy-url"),
    key<&W::zoom_hotkeys_enabled, &read_bool>("zoomHotkeysEnabled", "zoom-hotkeys-enabled"),
    key<&W::browser_extensions_enabled, &read_bool>("browserExtensionsEnabled", "browser-extensions-enabled"),
    key<&W::use_https_scheme, &read_bool>("useHttpsScheme", "use-https-scheme"),
    key<&W::devtools, &optional_of<&read_bool>>("devtools"),
    key<&W::background_color, &optional_of<&read_color>>("backgroundColor", "background-color"),
    key<&W::background_throttling, &optional_of<&read_background_throttling>>("backgroundThrottling",
                                                                               "background-throttling"),
    key<&W::javascript_disabled, &read_bool>("javascriptDisabled", "javascript-disabled"),
    key<&W::allow_link_preview, &read_bool>("allowLinkPreview", "allow-link-preview"),
    key<&W::disable_input_accessory_view, &read_bool>("disableInputAccessoryView",
                                                      "disable-input-accessory-view"),
    key<&W::data_directory, kOptText>("dataDirectory", "data-directory"),
    key<&W::data_store_identifier, &optional_of<&read_data_store_identifier>>("dataStoreIdentifier",
                                                                               "data-store-identifier"),
    key<&W::scroll_bar_style, &read_scroll_bar_style>("scrollBarStyle", "scroll-bar-style"),
    key<&W::limit_navigations_to_app_bound_domains, &read_bool>("limitNavigationsToAppBoundDomains",
                                                                "limit-navigations-to-app-bound-domains"),
    key<&W::activity_name, kOptText>("activityName", "activity-name"),
    key<&W::created_by_activity_name, kOptText>("createdByActivityName", "created-by-activity-name"),
    key<&W::requested_by_scene_identifier, kOptText>("requestedBySceneIdentifier",
                                                     "requested-by-scene-identifier"),
    key<&W::general_autofill_enabled, &read_bool>("generalAutofillEnabled", "general-autofill-enabled"),
}};

// Linear search over both spellings, so "minWidth" and "min-width" give the same index; the empty
// check keeps an empty key name from matching a key with no second form.
std::optional<size_t> find_key(std::string_view name) {
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i].name == name || (!kKeys[i].second.empty() && kKeys[i].second == name)) return i;
  return std::nullopt;
}

// The error names the key's first spelling even when the input used the second.
Status apply(size_t index, const Json& value, WindowSettings& s) {
  Status st = kKeys[index].read(value, s);
  if (!st) return fail("invalid value for `" + std::string(kKeys[index].name) + "`: " + st.error());
  return st;
}

// A first pass checks every key before any value is read, so an unknown or duplicate key is
// reported ahead of value errors; the second pass then applies values in table order, not input
// order.
Result<WindowSettings> read_object(const Json& object) {
  // Zero-initialised to null pointers; a non-null entry means that key was already seen, so
  // "minWidth" and "min-width" together count as a duplicate.
  std::array<const Json*, kKeys.size()> given{};
  for (const auto& [name, value] : object.items()) {
    auto index = find_key(name);
    if (!index) return fail("unknown field `" + name + "`");
    if (given[*index]) return fail("duplicate field `" + std::string(kKeys[*index].name) + "`");
    given[*index] = &value;
  }
  // Starts from the member initialisers so that absent keys keep their defaults.
  WindowSettings s;
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (given[i])
      if (Status st = apply(i, *given[i], s); !st) return fail(st.error());
  return s;
}

// Needs exactly one entry per key; entry i goes to kKeys[i], and null is accepted only where that
// key's reader is optional_of.
Result<WindowSettings> read_array(const Json& array) {
  if (array.size() != kKeys.size())
    return fail("invalid length " + std::to_string(array.size()) + ", expected " +
                std::to_string(kKeys.size()) + " values");
  WindowSettings s;
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (Status st = apply(i, array[i], s); !st) return fail(st.error());
  return s;
}

}  // namespace

// Only objects and arrays are accepted; any other JSON type fails at once.
Result<WindowSettings> read_window_settings(const Json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return fail("invalid type: expected window settings as an object or an array");
}

// The callback sees keys at depth 1, the top-level object's own keys; only the first repeated key
// is kept, and returning true keeps every parsed value.
Result<WindowSettings> read_window_settings_text(std::string_view text) {
  // The parsed object would silently keep one of two equal keys, so they are caught here.
  std::set<std::string> top_keys;
  std::string repeated;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && repeated.empty() &&
        !top_keys.insert(parsed.get<std::string>()).second)
      repeated = parsed.get<std::string>();
    return true;
  };
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("window settings are not valid JSON");
  // Checked after validity, so text that is both malformed and repeats a key is reported as not
  // valid JSON.
  if (!repeated.empty()) return fail("duplicate field `" + repeated + "`");
  return read_window_settings(value);
}

// Writes every key under its first spelling, in table order, whatever spelling the input used.
Json window_settings_to_json(const WindowSettings& settings) {
  Json object = Json::object();
  for (const KeySpec& k : kKeys) object[std::string(k.name)] = k.write(settings);
  return object;
}

// Equality costs two full serialisations; two settings are equal exactly when their JSON forms
// are.
bool operator==(const WindowSettings& a, const WindowSettings& b) {
  return window_settings_to_json(a) == window_settings_to_json(b);
}

// Built once from the table on first call; static local initialisation in C++ is safe to race on
// from several threads.
const std::array<WindowSettingsKey, 63>& window_settings_keys() {
  static const auto names = [] {
    std::array<WindowSettingsKey, 63> out{};
    for (size_t i = 0; i < kKeys.size(); ++i) out[i] = {kKeys[i].name, kKeys[i].second};
    return out;
  }();
  return names;
}

// The version comes from kProductVersion, so the last token here is "TavroDesktop/1.0.3".
std::string main_user_agent() {
  return "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
         "Safari/605.1.15 TavroDesktop/" +
         std::string(kProductVersion);
}

// Fields not set here keep WindowSettings' member defaults, among them the label "main" and the
// page "index.html".
WindowSettings main_window_settings() {
  WindowSettings s;
  s.title = std::string(kProductName);
  s.width = 1280;
  s.height = 800;
  s.min_width = 900;
  s.min_height = 600;
  s.user_agent = main_user_agent();
  s.drag_drop_enabled = false;
  s.title_bar_style = TitleBarStyle::Overlay;
  s.traffic_light_position = Position{16, 18};
  s.hidden_title = true;
  return s;
}

}  // namespace tavro::context
