/*
 * Checks parse_fallback_message. It reads a posted message's JSON text into the command, the
 * callback and error ids, the payload, the headers, the blocked flag and the key. message_with
 * builds each input from one complete message with only the named fields replaced or removed, so a
 * case differs from a message that parses in just what it names. The tests cover reading every
 * field, leaving out optional fields, missing or mistyped required fields whose error names the
 * field, and headers refused with an exact error text.
 */
#include "bridge/fallback_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::bridge {
namespace {

// A good message, its key first as the transport writes it, with `change` applied to it
// (null removes the key).
std::string message_with(const Json& change) {
  // Every field the parser reads is present here, so an empty change gives a message that parses.
  Json m = {{"__BRIDGE_INVOKE_KEY__", "key"},
            {"cmd", "plugin:app|version"},
            {"callback", 1},
            {"error", 2},
            {"payload", {{"a", 1}}},
            {"options", {{"headers", {{"X-One", "1"}}}, {"customProtocolIpcBlocked", true}}}};
  // A null value erases its key, and any other value replaces or adds it. For example, {{"cmd",
  // 5}} keeps every field but turns cmd into a number, while {{"payload", nullptr}} drops the
  // payload entirely.
  for (const auto& [k, v] : change.items()) {
    if (v.is_null()) m.erase(k);
    else m[k] = v;
  }
  return m.dump();
}

TEST(FallbackMessage, ReadsEveryField) {
  auto parsed = parse_fallback_message(message_with(Json::object()));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:app|version");
  EXPECT_EQ(parsed->callback, 1u);
  EXPECT_EQ(parsed->error, 2u);
  EXPECT_EQ(parsed->payload, Json({{"a", 1}}));
  // The header is sent as "X-One" and read back as "x-one", so get is expected to match names
  // without regard to letter case.
  EXPECT_EQ(parsed->headers.get("x-one"), "1");
  EXPECT_TRUE(parsed->custom_protocol_ipc_blocked);
  EXPECT_EQ(parsed->key, "key");
}

TEST(FallbackMessage, AcceptsWhatMayBeLeftOut) {
  struct Case {
    const char* name;
    Json change;
    bool blocked;
    size_t headers;
  };
  // Each case gives the expected blocked flag and header count. The flag is false whenever options
  // or the flag is absent. A null headers value counts as no headers. Unknown keys are ignored
  // both at the top level and inside options.
  std::vector<Case> cases = {
      {"no options", {{"options", nullptr}}, false, 0},
      {"options without headers", {{"options", {{"customProtocolIpcBlocked", false}}}}, false, 0},
      {"options without the flag", {{"options", {{"headers", {{"a", "b"}, {"c", "d"}}}}}}, false, 2},
      {"empty options", {{"options", Json::object()}}, false, 0},
      {"null headers", {{"options", {{"headers", nullptr}}}}, false, 0},
      {"unknown keys ignored", {{"extra", 1}, {"options", {{"other", 1}, {"customProtocolIpcBlocked", true}}}}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_fallback_message(message_with(c.change));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->custom_protocol_ipc_blocked, c.blocked);
    EXPECT_EQ(parsed->headers.entries().size(), c.headers);
  }
  // null is a payload like any other.
  auto null_payload = parse_fallback_message(
      R"({"__BRIDGE_INVOKE_KEY__":"k","cmd":"c","callback":0,"error":4294967295,"payload":null})");
  // This is written as raw text rather than through message_with. It puts callback at 0 and error
  // at 4294967295, the largest 32-bit unsigned value, so both ends of the id range are accepted.
  ASSERT_TRUE(null_payload.ok()) << null_payload.error();
  EXPECT_TRUE(null_payload->payload.is_null());
  EXPECT_EQ(null_payload->error, 4294967295u);
}

TEST(FallbackMessage, FailsOnMissingOrMistypedFields) {
  struct Case {
    std::string text;
    std::string contains;
  };
  // A missing payload fails here, while the null payload above parses, so absence and null are
  // told apart. Callback -1 and 4294967296, one past the 32-bit maximum, bound the numeric range.
  // The string "1" and the fraction 1.5 show that only integers are taken. Text that is not an
  // object, or not JSON at all, fails before any field is read.
  std::vector<Case> cases = {
      {message_with({{"payload", nullptr}}), "payload"},
      {message_with({{"cmd", nullptr}}), "cmd"},
      {message_with({{"cmd", 5}}), "cmd"},
      {message_with({{"callback", nullptr}}), "callback"},
      {message_with({{"callback", -1}}), "callback"},
      {message_with({{"callback", 4294967296}}), "callback"},
      {message_with({{"callback", "1"}}), "callback"},
      {message_with({{"error", 1.5}}), "error"},
      {message_with({{"__BRIDGE_INVOKE_KEY__", nullptr}}), "__BRIDGE_INVOKE_KEY__"},
      {message_with({{"__BRIDGE_INVOKE_KEY__", 1}}), "__BRIDGE_INVOKE_KEY__"},
      {message_with({{"options", 1}}), "options"},
      {message_with({{"options", {{"headers", Json::array({Json::array({"a", "b"})})}}}}), "headers"},
      {message_with({{"options", {{"headers", {{"a", 1}}}}}}), "headers"},
      {message_with({{"options", {{"customProtocolIpcBlocked", "yes"}}}}), "customProtocolIpcBlocked"},
      {"[]", "object"},
      {"{", "parse error"},
      {"", "parse error"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_fallback_message(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // The check only needs the error to contain the field name somewhere, not to match it exactly.
    EXPECT_NE(parsed.error().find(c.contains), std::string::npos) << parsed.error();
  }
}

// Header names with a space, empty names and names with parentheses are refused, as are some
// values, including one with a line break. The error quotes the name and the value in backticks
// and is compared exactly.
TEST(FallbackMessage, RefusesHeadersThatCannotBeSent) {
  struct Case {
    std::string name, value, error;
  };
  std::vector<Case> cases = {
      {"Bad Name", "v", "invalid header `Bad Name` `v`"},
      {"", "v", "invalid header `` `v`"},
      {"X-Ok", "line\nbreak", "invalid header `X-Ok` `line\nbreak`"},
      {"X-Ok", "caf\xC3\xA9", "invalid header `X-Ok` `caf\xC3\xA9`"},
      {"X(y)", "v", "invalid header `X(y)` `v`"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_fallback_message(message_with({{"options", {{"headers", {{c.name, c.value}}}}}}));
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error(), c.error);
  }
  // A tab inside a value is accepted, so the value check does not refuse every control character.
  auto tab = parse_fallback_message(message_with({{"options", {{"headers", {{"X-Tab", "a\tb"}}}}}}));
  EXPECT_TRUE(tab.ok()) << tab.error();
}

}  // namespace
}  // namespace tavro::bridge
