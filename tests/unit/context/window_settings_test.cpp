/*
 * Tests the window settings reader against two hand-written JSON tables: kDefaults gives every
 * key's value when absent, in the reader's key order, and kSamples one value per key that differs
 * from it. read_ok records a failure but still returns a default record, so a test can go on.
 * changed_keys compares two records through window_settings_to_json, which makes the JSON form the
 * measure of which fields differ. The tests cover both spellings of each key, the array form, what
 * is refused and how errors read, the parsing of colours, addresses, themes and structured values,
 * and the fixed settings of the main window.
 */
#include "context/window_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace tavro::context {
namespace {

// The defaults column, written out independently of the reader.
const Json kDefaults = Json::parse(R"({
  "label": "main", "create": true, "url": "index.html", "userAgent": null,
  "dragDropEnabled": true, "center": false, "x": null, "y": null, "width": 800.0,
  "height": 600.0, "minWidth": null, "minHeight": null, "maxWidth": null, "maxHeight": null,
  "preventOverflow": null, "resizable": true, "maximizable": true, "minimizable": true,
  "closable": true, "title": "Window", "fullscreen": false, "focus": true, "focusable": true,
  "transparent": false, "maximized": false, "visible": true, "decorations": true,
  "alwaysOnBottom": false, "alwaysOnTop": false, "visibleOnAllWorkspaces": false,
  "contentProtected": false, "skipTaskbar": false, "windowClassname": null,
  "noRedirectionBitmap": false, "theme": null, "titleBarStyle": "visible",
  "trafficLightPosition": null, "hiddenTitle": false, "acceptFirstMouse": false,
  "tabbingIdentifier": null, "additionalBrowserArgs": null, "shadow": true,
  "windowEffects": null, "incognito": false, "parent": null, "proxyUrl": null,
  "zoomHotkeysEnabled": false, "browserExtensionsEnabled": false, "useHttpsScheme": false,
  "devtools": null, "backgroundColor": null, "backgroundThrottling": null,
  "javascriptDisabled": false, "allowLinkPreview": true, "disableInputAccessoryView": false,
  "dataDirectory": null, "dataStoreIdentifier": null, "scrollBarStyle": "default",
  "limitNavigationsToAppBoundDomains": false, "activityName": null,
  "createdByActivityName": null, "requestedBySceneIdentifier": null,
  "generalAutofillEnabled": true
})");

// One value per key that differs from its default.
const Json kSamples = Json::parse(R"({
  "label": "other", "create": false, "url": "https://example.com/x", "userAgent": "UA",
  "dragDropEnabled": false, "center": true, "x": 10, "y": 20, "width": 1024, "height": 768,
  "minWidth": 300, "minHeight": 200, "maxWidth": 3000, "maxHeight": 2000,
  "preventOverflow": {"width": 5, "height": 6}, "resizable": false, "maximizable": false,
  "minimizable": false, "closable": false, "title": "T", "fullscreen": true, "focus": false,
  "focusable": false, "transparent": true, "maximized": true, "visible": false,
  "decorations": false, "alwaysOnBottom": true, "alwaysOnTop": true,
  "visibleOnAllWorkspaces": true, "contentProtected": true, "skipTaskbar": true,
  "windowClassname": "cls", "noRedirectionBitmap": true, "theme": "dark",
  "titleBarStyle": "transparent", "trafficLightPosition": [1, 2], "hiddenTitle": true,
  "acceptFirstMouse": true, "tabbingIdentifier": "tab", "additionalBrowserArgs": "--x",
  "shadow": false, "windowEffects": {"effects": ["blur"]}, "incognito": true,
  "parent": "main", "proxyUrl": "http://proxy.local:8080/", "zoomHotkeysEnabled": true,
  "browserExtensionsEnabled": true, "useHttpsScheme": true, "devtools": true,
  "backgroundColor": "#102030", "backgroundThrottling": "suspend",
  "javascriptDisabled": true, "allowLinkPreview": false, "disableInputAccessoryView": true,
  "dataDirectory": "/tmp/d", "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255],
  "scrollBarStyle": "fluentOverlay", "limitNavigationsToAppBoundDomains": true,
  "activityName": "a", "createdByActivityName": "b", "requestedBySceneIdentifier": "c",
  "generalAutofillEnabled": false
})");

WindowSettings read_ok(const Json& j) {
  auto r = read_window_settings(j);
  // On failure, the message shows the input and the reader's error.
  EXPECT_TRUE(r.ok()) << j.dump() << ": " << (r.ok() ? "" : r.error());
  // A default record on failure lets later comparisons fail normally instead of dereferencing an
  // error result.
  return r.ok() ? *r : WindowSettings{};
}

// The keys whose JSON form differs between two records.
std::set<std::string> changed_keys(const WindowSettings& a, const WindowSettings& b) {
  // Both JSON forms come from the same writer, so jb holds every key of ja and at() does not
  // throw.
  Json ja = window_settings_to_json(a), jb = window_settings_to_json(b);
  std::set<std::string> out;
  for (const auto& [k, v] : ja.items())
    if (jb.at(k) != v) out.insert(k);
  return out;
}

// Puts a hyphen before each ASCII capital and lowers it: minWidth gives min-width, and
// trafficLightPosition gives traffic-light-position.
std::string kebab(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += char(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

TEST(WindowSettingsReader, EmptyObjectGivesTheDefaultsInKeyOrder) {
  WindowSettings s = read_ok(Json::object());
  Json j = window_settings_to_json(s);
  EXPECT_EQ(j, kDefaults);
  // Comparing the dump text also checks key order, which the value comparison above need not
  // catch.
  EXPECT_EQ(j.dump(), kDefaults.dump()) << "key order";
  // The empty object, the value-initialised record and the defaults column must all agree.
  EXPECT_TRUE(s == WindowSettings{});
  ASSERT_TRUE(std::holds_alternative<AppPagePath>(s.url));
  EXPECT_EQ(std::get<AppPagePath>(s.url).path, "index.html");
  EXPECT_FALSE(s.theme.has_value());
}

TEST(WindowSettingsReader, KeyTableHasBothFormsWhereWordsAreJoined) {
  const auto& keys = window_settings_keys();
  // 63 keys, one per entry of kDefaults; the loop below checks the names in the same order.
  ASSERT_EQ(keys.size(), 63u);
  size_t i = 0;
  for (const auto& [name, _] : kDefaults.items()) EXPECT_EQ(keys[i++].name, name);
  for (const auto& k : keys) {
    std::string expected = kebab(k.name);
    // One-word keys such as "label" have no second form. windowClassname is treated as one word
    // too, so it has none, and "window-classname" is refused further down.
    if (expected == k.name || k.name == "windowClassname")
      EXPECT_TRUE(k.second.empty()) << k.name;
    else
      EXPECT_EQ(k.second, expected) << k.name;
  }
}

// Each key, in either form, sets its own field and no other.
TEST(WindowSettingsReader, EachKeyInEitherFormSetsOnlyItsField) {
  const WindowSettings defaults;
  for (const auto& k : window_settings_keys()) {
    // at() throws if kSamples misses a key from the table, so a new key needs a sample too.
    const Json& sample = kSamples.at(std::string(k.name));
    WindowSettings first = read_ok(Json{{k.name, sample}});
    // Exactly the sampled key differs from the defaults, which catches a key written into the
    // wrong field.
    EXPECT_EQ(changed_keys(first, defaults), std::set<std::string>{std::string(k.name)}) << k.name;
    if (!k.second.empty()) {
      WindowSettings second = read_ok(Json{{k.second, sample}});
      // The hyphenated form must give a record equal to the camelCase form.
      EXPECT_TRUE(second == first) << k.second;
    }
  }
}

TEST(WindowSettingsReader, ArrayFormGivesValuesInKeyOrder) {
  WindowSettings from_object = read_ok(kSamples);
  Json values = Json::array();
  // The values are taken in kSamples's own iteration order, which has to match the reader's key
  // order for the array form to line up.
  for (const auto& [_, v] : kSamples.items()) values.push_back(v);
  WindowSettings from_array = read_ok(values);
  EXPECT_TRUE(from_array == from_object);
  EXPECT_EQ(from_array.label, "other");
  EXPECT_EQ(from_array.min_height, 200.0);
  EXPECT_FALSE(from_array.general_autofill_enabled);

  // Null in the array means absent for optional keys only.
  Json with_nulls = values;
  // Index 3 is userAgent, an optional key, so null reads as absent.
  with_nulls[3] = nullptr;  // userAgent
  EXPECT_FALSE(read_ok(with_nulls).user_agent.has_value());
  // Index 1 is create, a required boolean, so null refuses the whole array.
  with_nulls[1] = nullptr;  // create
  EXPECT_FALSE(read_window_settings(with_nulls).ok());

  // An empty array, one value short and one value over the 63 keys are all refused; index 63 is
  // padded with true.
  for (size_t n : {0u, 62u, 64u}) {
    Json wrong = Json::array();
    // For 64 values the extra one is padded with true.
    for (size_t i = 0; i < n; ++i) wrong.push_back(i < values.size() ? values[i] : Json(true));
    EXPECT_FALSE(read_window_settings(wrong).ok()) << n << " values";
  }
}

TEST(WindowSettingsReader, JsonFormReadsBackToTheSameRecord) {
  // Default, main and sample records must each survive a write and a read unchanged.
  for (const WindowSettings& s : {WindowSettings{}, main_window_settings(), read_ok(kSamples)}) {
    auto back = read_window_settings(window_settings_to_json(s));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(*back == s) << window_settings_to_json(s).dump();
  }
}

TEST(WindowSettingsReader, IntegersAndDecimalsGiveTheSameRecord) {
  // Integer JSON numbers are read as doubles, so 1280 and 1280.0 give equal records, and negative
  // coordinates are accepted.
  WindowSettings a = read_ok(Json::parse(R"({"width": 1280, "height": 800, "minWidth": 900, "x": -5})"));
  WindowSettings b =
      read_ok(Json::parse(R"({"width": 1280.0, "height": 800.0, "minWidth": 900.0, "x": -5.0})"));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.width, 1280.0);
  EXPECT_EQ(a.x, -5.0);
}

TEST(WindowSettingsReader, NullMeansAbsentForOptionalKeys) {
  WindowSettings s = read_ok(Json::parse(
      R"({"userAgent": null, "min-width": null, "theme": null, "backgroundColor": null,
          "devtools": null, "dataStoreIdentifier": null, "proxyUrl": null})"));
  EXPECT_TRUE(s == WindowSettings{});
}

TEST(WindowSettingsReader, PositionNeedsBothCoordinates) {
  // position() only gives a value when both x and y are set; either one alone yields none.
  EXPECT_FALSE(read_ok(Json{{"x", 10}}).position().has_value());
  EXPECT_FALSE(read_ok(Json{{"y", 10}}).position().has_value());
  auto p = read_ok(Json{{"x", 10}, {"y", 20.5}}).position();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->x, 10.0);
  EXPECT_EQ(p->y, 20.5);
}

TEST(WindowSettingsReader, RefusesTheWholeRecord) {
  // Refused cases include unknown and wrongly cased keys, both spellings of one key, null for
  // required keys, and enum texts whose case matters for backgroundThrottling and scrollBarStyle.
  // A dataStoreIdentifier must be exactly 16 integers from 0 to 255. A top-level value that is not
  // an object or array is refused too.
  const char* cases[] = {
      R"({"foo": 1})",
      R"({"Width": 1})",
      R"({"window-classname": "x"})",
      R"({"minWidth": 1, "min-width": 2})",
      R"({"user-agent": "a", "userAgent": "b"})",
      R"({"width": "800"})",
      R"({"width": null})",
      R"({"create": null})",
      R"({"create": 1})",
      R"({"dragDropEnabled": "false"})",
      R"({"title": null})",
      R"({"label": 7})",
      R"({"url": 5})",
      R"({"url": null})",
      R"({"url": {"path": "index.html"}})",
      R"({"userAgent": false})",
      R"({"backgroundThrottling": "Suspend"})",
      R"({"backgroundThrottling": "none"})",
      R"({"scrollBarStyle": null})",
      R"({"scrollBarStyle": "overlay"})",
      R"({"scrollBarStyle": "FluentOverlay"})",
      R"({"titleBarStyle": null})",
      R"({"titleBarStyle": 1})",
      R"({"theme": 5})",
      R"({"dataStoreIdentifier": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})",
      R"({"dataStoreIdentifier": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})",
      R"({"dataStoreIdentifier": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256]})",
      R"({"dataStoreIdentifier": "0123456789abcdef"})",
      R"({"preventOverflow": "yes"})",
      R"({"preventOverflow": {"width": 1}})",
      R"({"trafficLightPosition": [1]})",
      R"({"trafficLightPosition": [1, 2, 3]})",
      R"({"trafficLightPosition": {"x": 1}})",
      R"({"trafficLightPosition": "1,2"})",
      R"({"proxyUrl": "not a url"})",
      R"({"windowEffects": []})",
      R"({"devtools": "yes"})",
      R"("main")",
      R"(5)",
      R"(null)",
      R"(true)",
      // One bad key among good ones still refuses all.
      R"({"title": "Fine", "width": 1000, "skipTaskbar": "no"})",
  };
  // Each refusal must also carry a non-empty error message.
  for (const char* text : cases) {
    auto r = read_window_settings(Json::parse(text));
    EXPECT_FALSE(r.ok()) << text;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty()) << text;
    }
  }
}

TEST(WindowSettingsReader, ErrorsNameTheKey) {
  struct Case {
    const char* json;
    const char* words;
  } cases[] = {
      {R"({"foo": 1})", "`foo`"},
      {R"({"minWidth": 1, "min-width": 2})", "`minWidth`"},
      {R"({"max-height": "x"})", "`maxHeight`"},
  };
  for (const auto& c : cases) {
    auto r = read_window_settings(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_NE(r.error().find(c.words), std::string::npos) << r.error();
  }
}

TEST(WindowSettingsReader, TextWithAKeyWrittenTwiceIsRefused) {
  // The text reader refuses a key written twice even with the same value, and refuses malformed
  // text as well.
  EXPECT_FALSE(read_window_settings_text(R"({"width": 1000, "width": 1000})").ok());
  EXPECT_FALSE(read_window_settings_text(R"({"title": "a", "width": 1, "title": "a"})").ok());
  EXPECT_FALSE(read_window_settings_text(R"({"width": )").ok());
  // Equal keys inside a nested value belong to that value, not to the record.
  auto nested = read_window_settings_text(R"({"windowEffects": {"a": {"b": 1}, "c": {"b": 2}}})");
  ASSERT_TRUE(nested.ok()) << nested.error();
  auto fine = read_window_settings_text(R"({"width": 1000, "min-width": 500})");
  ASSERT_TRUE(fine.ok()) << fine.error();
  EXPECT_EQ(fine->width, 1000.0);
  EXPECT_EQ(fine->min_width, 500.0);
}

// Colours come as 3, 4, 6 or 8 hex digits with an optional '#', in any letter case, or as 3 or 4
// integers. A 3-digit form doubles each digit, so "aBc" gives 0xaa, 0xbb, 0xcc, and a missing
// alpha is 255.
TEST(WindowSettingsValues, ColoursInEveryForm) {
  struct Case {
    Json value;
    Color expected;
  } cases[] = {
      {"123", {0x11, 0x22, 0x33, 255}},
      {"#123", {0x11, 0x22, 0x33, 255}},
      {"112233", {0x11, 0x22, 0x33, 255}},
      {"#112233", {0x11, 0x22, 0x33, 255}},
      {Json::array({17, 34, 51}), {0x11, 0x22, 0x33, 255}},
      {Json::array({17, 34, 51, 255}), {0x11, 0x22, 0x33, 255}},
      {"#AbCdEf80", {0xab, 0xcd, 0xef, 0x80}},
      {"aBc", {0xaa, 0xbb, 0xcc, 255}},
      {"#00000000", {0, 0, 0, 0}},
      {Json::array({0, 255, 1, 4}), {0, 255, 1, 4}},
  };
  for (const auto& c : cases) {
    auto s = read_window_settings(Json{{"backgroundColor", c.value}});
    ASSERT_TRUE(s.ok()) << c.value.dump() << ": " << s.error();
    ASSERT_TRUE(s->background_color.has_value());
    EXPECT_EQ(*s->background_color, c.expected) << c.value.dump();
  }
  // Refused: 4, 5, 7 and 9 digits, a non-hex digit, an empty or lone '#', a doubled '#', arrays of
  // the wrong length or with values that are negative, above 255, fractional or strings, a bare
  // number, and an object.
  const Json refused[] = {"#1234", "12345", "#12345g", "", "#", "##123", "1234567",
                          "#123456789", Json::array({256, 0, 0}), Json::array({1, 2}),
                          Json::array({1, 2, 3, 4, 5}), Json::array({-1, 0, 0}),
                          Json::array({1.5, 0, 0}), Json::array({"1", 0, 0}), 0x112233,
                          Json{{"r", 1}, {"g", 2}, {"b", 3}}};
  for (const auto& v : refused)
    EXPECT_FALSE(read_window_settings(Json{{"background-color", v}}).ok()) << v.dump();
}

TEST(WindowSettingsValues, AddressKinds) {
  // The enum values follow the alternatives of the url variant, so Page, External and Custom
  // compare directly with index().
  enum Kind { Page, External, Custom };
  struct Case {
    const char* text;
    Kind kind;
  } cases[] = {
      {"index.html", Page},
      {"page.html", Page},
      {"", Page},
      {"/nested/page.html", Page},
      {"https://example.com/a?b#c", External},
      {"http://localhost:3000/", External},
      {"HTTPS://example.com/", External},
      {"tavro://open/x", Custom},
      {"file:///tmp/x", Custom},
      {"httpx://example.com/", Custom},
  };
  for (const auto& c : cases) {
    WindowSettings s = read_ok(Json{{"url", c.text}});
    EXPECT_EQ(int(s.url.index()), int(c.kind)) << c.text;
    if (c.kind == Page) {
      EXPECT_EQ(std::get<AppPagePath>(s.url).path, c.text);
    }
  }
}

TEST(WindowSettingsValues, ThemeAndTitleBarTextsIgnoreCase) {
  struct Case {
    const char* text;
    Theme theme;
  } themes[] = {{"dark", Theme::Dark}, {"DARK", Theme::Dark}, {"dArK", Theme::Dark},
                {"light", Theme::Light}, {"purple", Theme::Light}, {"", Theme::Light},
                {"dark ", Theme::Light}};
  for (const auto& c : themes) {
    WindowSettings s = read_ok(Json{{"theme", c.text}});
    ASSERT_TRUE(s.theme.has_value()) << c.text;
    EXPECT_EQ(*s.theme, c.theme) << c.text;
  }
  struct Style {
    const char* text;
    TitleBarStyle style;
  } styles[] = {{"Overlay", TitleBarStyle::Overlay},     {"OVERLAY", TitleBarStyle::Overlay},
                {"overlay", TitleBarStyle::Overlay},     {"Transparent", TitleBarStyle::Transparent},
                {"visible", TitleBarStyle::Visible},     {"anything", TitleBarStyle::Visible}};
  for (const auto& c : styles)
    EXPECT_EQ(read_ok(Json{{"title-bar-style", c.text}}).title_bar_style, c.style) << c.text;
}

TEST(WindowSettingsValues, StructuredValues) {
  WindowSettings s = read_ok(Json::parse(
      R"({"trafficLightPosition": {"x": 16, "y": 18}, "preventOverflow": true,
          "backgroundThrottling": "throttle", "scrollBarStyle": "fluentOverlay",
          "dataStoreIdentifier": [255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7]})"));
  ASSERT_TRUE(s.traffic_light_position && s.prevent_overflow && s.data_store_identifier);
  EXPECT_EQ(s.traffic_light_position->x, 16.0);
  EXPECT_EQ(s.traffic_light_position->y, 18.0);
  EXPECT_TRUE(s.prevent_overflow->enabled);
  EXPECT_FALSE(s.prevent_overflow->margin.has_value());
  EXPECT_EQ(s.background_throttling, BackgroundThrottling::Throttle);
  EXPECT_EQ(s.scroll_bar_style, ScrollBarStyle::FluentOverlay);
  EXPECT_EQ((*s.data_store_identifier)[0], 255);
  EXPECT_EQ((*s.data_store_identifier)[15], 7);

  // false keeps preventOverflow present but disabled, unlike an absent key.
  WindowSettings off = read_ok(Json{{"prevent-overflow", false}});
  ASSERT_TRUE(off.prevent_overflow.has_value());
  EXPECT_FALSE(off.prevent_overflow->enabled);
  // A width and height object turns the setting on and keeps the margin.
  WindowSettings margin = read_ok(Json::parse(R"({"preventOverflow": {"width": 4, "height": 8}})"));
  ASSERT_TRUE(margin.prevent_overflow && margin.prevent_overflow->margin);
  EXPECT_TRUE(margin.prevent_overflow->enabled);
  EXPECT_EQ(margin.prevent_overflow->margin->height, 8.0);
}

TEST(MainWindowSettings, ValuesOfMain) {
  WindowSettings m = main_window_settings();
  const std::string ua =
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
      "Safari/605.1.15 TavroDesktop/1.0.3";
  // Pins the expected user agent at 120 characters, so an edit to the text is noticed.
  EXPECT_EQ(ua.size(), 120u);
  EXPECT_EQ(m.user_agent, ua);
  EXPECT_EQ(main_user_agent(), ua);
  EXPECT_EQ(m.label, "main");
  EXPECT_EQ(m.title, "Tavro");
  EXPECT_EQ(m.width, 1280.0);
  EXPECT_EQ(m.height, 800.0);
  EXPECT_EQ(m.min_width, 900.0);
  EXPECT_EQ(m.min_height, 600.0);
  EXPECT_FALSE(m.drag_drop_enabled);
  EXPECT_TRUE(m.create);
  EXPECT_EQ(m.title_bar_style, TitleBarStyle::Overlay);
  ASSERT_TRUE(m.traffic_light_position.has_value());
  EXPECT_EQ(m.traffic_light_position->x, 16.0);
  EXPECT_EQ(m.traffic_light_position->y, 18.0);
  EXPECT_TRUE(m.hidden_title);
  ASSERT_TRUE(std::holds_alternative<AppPagePath>(m.url));
  EXPECT_EQ(std::get<AppPagePath>(m.url).path, "index.html");

  // The main window differs from the defaults in exactly these ten keys.
  EXPECT_EQ(changed_keys(m, WindowSettings{}),
            (std::set<std::string>{"title", "width", "height", "minWidth", "minHeight", "userAgent",
                                   "dragDropEnabled", "titleBarStyle", "trafficLightPosition",
                                   "hiddenTitle"}));
}

}  // namespace
}  // namespace tavro::context
