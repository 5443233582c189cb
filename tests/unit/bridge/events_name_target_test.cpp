/*
 * Tests the rule and reader for event names, and listen targets: reading them from JSON, writing
 * them back, and deciding which listeners an emitted target reaches.
 */
#include <gtest/gtest.h>

#include "bridge/event_name.h"
#include "bridge/listen_target.h"

namespace tavro::bridge {
namespace {

// Valid names hold only Unicode letters, numbers, alphabetic marks and the four characters -, /, :
// and _; the empty name passes.
TEST(EventName, RuleAcceptsUnicodeAlphanumericsAndFourMarks) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"", true},
      {"deep-link://new-url", true},
      {"tavro-fullscreen", true},
      {"shell://close-requested", true},
      {"a_b:c/d-e", true},
      {"событие", true},                 // Cyrillic
      {"नमे", true},                     // a Devanagari vowel sign is an alphabetic mark
      {"न्", false},                     // the virama is not
      {"Ⅻ½٣", true},                    // letter, other and Arabic-Indic numbers
      {"has blank", false},
      {"has.dot", false},
      {"quote'", false},
      {"dq\"", false},
      {"back\\slash", false},
      {"tab\t", false},
      {"emoji😀", false},
      {"semi;", false},
      {"\xff\xfe", false},               // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_event_name_valid(c.name), c.valid) << c.name;
  // The embedded NUL needs the explicit length, since a C string would end before it.
  EXPECT_FALSE(is_event_name_valid(std::string_view("a\0b", 3)));
}

TEST(EventName, ReaderGivesTheRuleTextOrTheTypeMismatch) {
  auto ok = read_event_name(Json("событие"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "событие");

  auto blank = read_event_name(Json("a b"));
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");

  // A non-string is refused with its own message, not the rule text.
  auto number = read_event_name(Json(42));
  ASSERT_FALSE(number.ok());
  EXPECT_NE(number.error(), blank.error());
}

TEST(ListenTarget, ReadsEveryKindAndWritesItBackInKeyOrder) {
  const char* texts[] = {
      R"({"kind":"Any"})",
      R"({"kind":"App"})",
      R"({"kind":"AnyLabel","label":"main"})",
      R"({"kind":"Window","label":"main"})",
      R"({"kind":"Webview","label":"w"})",
      R"({"kind":"WebviewWindow","label":""})",
  };
  for (const char* text : texts) {
    auto target = read_listen_target(Json::parse(text));
    ASSERT_TRUE(target.ok()) << text << ": " << target.error();
    // Output always puts kind before label, so the dump of each input matches it exactly.
    EXPECT_EQ(to_json(*target).dump(), text);
  }
  // Keys in another order and extra keys read the same.
  auto reordered = read_listen_target(Json::parse(R"({"label":"main","x":1,"kind":"Window"})"));
  ASSERT_TRUE(reordered.ok());
  EXPECT_EQ(*reordered, ListenTarget::window("main"));
  auto any_with_label = read_listen_target(Json::parse(R"({"kind":"Any","label":"main"})"));
  ASSERT_TRUE(any_with_label.ok());
  // A label on a kind that takes none is ignored when read and left out when written.
  EXPECT_EQ(to_json(*any_with_label).dump(), R"({"kind":"Any"})");
}

TEST(ListenTarget, RefusesUnknownKindsMissingLabelsAndWrongTypes) {
  struct Case {
    const char* text;
    const char* needle;  // part of the reader's description
  } cases[] = {
      {R"({"kind":"Everything"})", "Everything"},
      {R"({"kind":"window","label":"main"})", "window"},  // kinds are case-sensitive
      {R"({"kind":"Window"})", "label"},
      {R"({"kind":"AnyLabel","label":null})", "label"},
      {R"({"kind":"Webview","label":7})", "label"},
      {R"({"label":"main"})", "kind"},
      {R"({"kind":3})", "kind"},
      {R"("Any")", "string"},
      {R"(null)", "null"},
  };
  for (const auto& c : cases) {
    auto target = read_listen_target(Json::parse(c.text));
    ASSERT_FALSE(target.ok()) << c.text;
    // Only part of each error is checked: it must name the bad value, or the key that is missing
    // or has the wrong type.
    EXPECT_NE(target.error().find(c.needle), std::string::npos) << c.text << " -> " << target.error();
  }
}

TEST(ListenTarget, MatchTable) {
  using T = ListenTarget;
  // Listeners of all six kinds labelled main, plus two labelled other, so the rows can test both
  // kind and label mismatches.
  const T listeners[] = {
      T::any(),          T::app(),          T::any_label("main"),      T::window("main"),
      T::webview("main"), T::webview_window("main"), T::any_label("other"), T::window("other"),
  };
  // For each emitted target, the listeners above it reaches, in the same order.
  struct Row {
    T sent_to;
    std::vector<bool> reaches;
  } rows[] = {
      {T::any(), {1, 1, 1, 1, 1, 1, 1, 1}},
      {T::app(), {1, 1, 0, 0, 0, 0, 0, 0}},
      {T::any_label("main"), {1, 0, 1, 1, 1, 1, 0, 0}},
      {T::window("main"), {1, 0, 1, 1, 0, 0, 0, 0}},
      {T::webview("main"), {1, 0, 1, 0, 1, 0, 0, 0}},
      {T::webview_window("main"), {1, 0, 1, 0, 0, 1, 0, 0}},
      {T::window("other"), {1, 0, 0, 0, 0, 0, 1, 1}},
      {T::window("Main"), {1, 0, 0, 0, 0, 0, 0, 0}},  // labels compare byte for byte
  };
  // In the rows, Any reaches everyone, and an Any listener hears everything. App reaches only Any
  // and App. AnyLabel reaches every kind with its label, and an AnyLabel listener hears every kind
  // with its label. Window, Webview and WebviewWindow reach only their own kind and label besides
  // those two. The emitted target is the first argument of match_listen_target and the listener
  // the second.
  for (const auto& row : rows)
    for (size_t i = 0; i < std::size(listeners); ++i)
      EXPECT_EQ(match_listen_target(row.sent_to, listeners[i]), row.reaches[i])
          << to_json(row.sent_to).dump() << " -> " << to_json(listeners[i]).dump();
}

}  // namespace
}  // namespace tavro::bridge
