/*
 * Checks how a command's reply reaches the page. It may become script text calling
 * window.__BRIDGE_INTERNALS__.runCallback with a callback id and a JSON value, a body for the
 * reply channel, or a scheme reply with status, headers and body. plan_fallback_reply chooses
 * between script and channel. Large objects and arrays in a script are passed through JSON.parse
 * of a quoted literal, and bytes are written as a JSON array of numbers.
 */
#include "bridge/callback_script.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/channel_send.h"
#include "bridge/fallback_reply.h"
#include "bridge/scheme_reply.h"

namespace tavro::bridge {
namespace {

// A JSON object of exactly `size` bytes: {"k":"xxx..."}.
std::string object_of_size(size_t size, char fill = 'x') {
  // Head and tail take 8 bytes, so the fill is size minus 8 characters and size must be at least
  // 8.
  std::string head = R"({"k":")", tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), fill) + tail;
}

// Backslashes are doubled and single quotes get a backslash, and CR and LF become \r and \n.
// Double quotes, multi-byte UTF-8 and </script> pass through unchanged.
TEST(WrapJsonParse, EscapesOnlyBackslashesAndQuotesOfTheLiteral) {
  struct Case {
    std::string json, wrapped;
  };
  std::vector<Case> cases = {
      {R"({})", R"(JSON.parse('{}'))"},
      {R"(["it's"])", R"(JSON.parse('["it\'s"]'))"},
      {R"(["a\\b","c\"d"])", R"(JSON.parse('["a\\\\b","c\\"d"]'))"},
      {"[\"\xE2\x80\xA8\",\"</script>\"]", "JSON.parse('[\"\xE2\x80\xA8\",\"</script>\"]')"},
      // Line breaks between tokens would end the literal.
      {"[1,\r\n2]", R"(JSON.parse('[1,\r\n2]'))"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_json_parse(c.json), c.wrapped) << c.json;
  // The wrapper always opens with the 12 characters JSON.parse(' .
  EXPECT_EQ(wrap_json_parse("{}").substr(0, 12), "JSON.parse('");
}

// Small values are inserted as written, not re-serialized, so the spaces around " [1] " survive;
// the id prints as an unsigned decimal up to 4294967295.
TEST(FormatCallbackScript, WritesSmallValuesAsLiterals) {
  struct Case {
    uint32_t id;
    std::string json, script;
  };
  std::vector<Case> cases = {
      {0, "null", "window.__BRIDGE_INTERNALS__.runCallback(0, null)"},
      {4294967295u, R"("1.0.3")", R"(window.__BRIDGE_INTERNALS__.runCallback(4294967295, "1.0.3"))"},
      {7, R"({"a":"it's"})", R"(window.__BRIDGE_INTERNALS__.runCallback(7, {"a":"it's"}))"},
      {7, " [1] ", "window.__BRIDGE_INTERNALS__.runCallback(7,  [1] )"},
  };
  for (const auto& c : cases) {
    auto script = format_callback_script(c.id, c.json);
    ASSERT_TRUE(script.ok()) << script.error();
    EXPECT_EQ(*script, c.script);
  }
}

// The limit is 10240 bytes: a 10240-byte object is inlined and a 10241-byte one is wrapped in
// JSON.parse. Only objects and arrays are wrapped, so a 20002-byte string is still inlined.
TEST(FormatCallbackScript, WrapsObjectsAndArraysPastTheLimit) {
  const std::string prefix = "window.__BRIDGE_INTERNALS__.runCallback(3, ";
  struct Case {
    std::string json;
    bool wrapped;
  };
  std::vector<Case> cases = {
      {object_of_size(10240), false},
      {object_of_size(10241), true},
      {"[" + object_of_size(20000) + "]", true},
      // Long strings and numbers are never wrapped.
      {"\"" + std::string(20000, 'x') + "\"", false},
  };
  for (const auto& c : cases) {
    auto script = format_callback_script(3, c.json);
    ASSERT_TRUE(script.ok()) << script.error();
    std::string value = c.wrapped ? wrap_json_parse(c.json) : c.json;
    EXPECT_EQ(*script, prefix + value + ")") << c.json.size();
  }

  // Every single quote inside a wrapped value is escaped; only the two delimiters are bare.
  std::string quoted = object_of_size(20000, '\'');
  auto script = format_callback_script(3, quoted);
  ASSERT_TRUE(script.ok());
  // A single quote counts as escaped when a backslash precedes it, otherwise as bare.
  size_t escaped = 0, bare = 0;
  for (size_t i = 0; i < script->size(); ++i)
    if ((*script)[i] == '\'') ((i > 0 && (*script)[i - 1] == '\\') ? escaped : bare)++;
  EXPECT_EQ(escaped, 20000u - 8);  // all but the 8 bytes of {"k":""}
  EXPECT_EQ(bare, 2u);
}

// Text that is not exactly one JSON value gives an error with a non-empty message instead of a
// script. That covers empty or blank text, trailing data, single-quoted keys and JavaScript.
TEST(FormatCallbackScript, RefusesTextThatIsNotOneJsonValue) {
  for (std::string bad : {"", "   ", "{", "1 2", "undefined", "{'a':1}", "[1,]", "alert(1)"}) {
    auto script = format_callback_script(1, bad);
    ASSERT_FALSE(script.ok()) << bad;
    EXPECT_FALSE(script.error().empty());
  }
}

// Each byte is read as unsigned, so 0xff prints as 255, and items are joined by commas with no
// spaces.
TEST(BytesAsJsonArray, WritesEachByteAsANumber) {
  EXPECT_EQ(bytes_as_json_array(""), "[]");
  EXPECT_EQ(bytes_as_json_array(std::string("\x01\x02\x03", 3)), "[1,2,3]");
  EXPECT_EQ(bytes_as_json_array(std::string("\x00\x09\x0a\x63\x64\xff", 6)), "[0,9,10,99,100,255]");
}

// Results over the message fallback: which callback, and script or reply channel.
TEST(PlanFallbackReply, ChoosesScriptOrChannelByResultAndFlags) {
  using runtime::ReplyBytes;
  using runtime::ReplyError;
  using runtime::ReplyJson;
  // The fields are the command, success callback 11, error callback 22, and a flag that, when
  // true, sends arrays, objects and bytes as script instead of over the channel.
  const FallbackTarget normal{"plugin:app|version", 11, 22, false};
  const FallbackTarget blocked{"plugin:app|version", 11, 22, true};
  // Replies to the channel fetch command itself are always scripts.
  const FallbackTarget fetch{std::string(kChannelFetchCommand), 11, 22, false};
  const std::string run = "window.__BRIDGE_INTERNALS__.runCallback(";

  struct Case {
    const char* name;
    FallbackTarget target;
    runtime::CommandReply reply;
    std::optional<std::string> script;  // nullopt: goes to the reply channel
    bool parse_error = false;           // the script reports the parser's description
  };
  std::vector<Case> cases = {
      {"array, blocked", blocked, ReplyJson{"[1,2]"}, run + "11, [1,2])"},
      {"array, channel", normal, ReplyJson{"[1,2]"}, std::nullopt},
      {"object, channel", normal, ReplyJson{"{}"}, std::nullopt},
      {"string never uses a channel", normal, ReplyJson{"\"1.0.3\""}, run + "11, \"1.0.3\")"},
      {"null never uses a channel", normal, ReplyJson{"null"}, run + "11, null)"},
      {"fetch reply is always a script", fetch, ReplyJson{"[1,2]"}, run + "11, [1,2])"},
      {"bytes, blocked", blocked, ReplyBytes{{1, 2, 3}}, run + "11, [1,2,3])"},
      {"bytes, channel", normal, ReplyBytes{{1, 2, 3}}, std::nullopt},
      {"bytes of fetch", fetch, ReplyBytes{{1}}, run + "11, [1])"},
      {"error string", normal, ReplyError{Json("it's \"bad\"")}, run + R"(22, "it's \"bad\""))"},
      {"error object", normal, ReplyError{Json{{"code", 1}}}, run + R"(22, {"code":1}))"},
      {"not JSON goes to error", blocked, ReplyJson{"{oops"}, run + "22, \"", true},
  };
  // Arrays, objects and bytes go to the channel unless the flag is set or the command is the fetch
  // command. Strings and null always become a script for callback 11, and errors a script for
  // callback 22. Reply text that is not JSON also goes to callback 22, as a string describing the
  // parse error.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FallbackAction action = plan_fallback_reply(c.target, c.reply);
    if (c.parse_error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(action));
      const auto& script = std::get<std::string>(action);
      // rfind from position 0 tests a prefix: the script must start with the call to callback 22
      // and an opening quote.
      EXPECT_EQ(script.rfind(*c.script, 0), 0u) << script;
      EXPECT_NE(script.find("parse error"), std::string::npos) << script;
    } else if (c.script) {
      ASSERT_TRUE(std::holds_alternative<std::string>(action));
      EXPECT_EQ(std::get<std::string>(action), *c.script);
    } else {
      ASSERT_TRUE(std::holds_alternative<ChannelBody>(action));
      const auto& body = std::get<ChannelBody>(action);
      // A channel body carries the reply's bytes or JSON text unchanged.
      if (auto* bytes = std::get_if<ReplyBytes>(&c.reply))
        EXPECT_EQ(std::get<ReplyBytes>(body).bytes, bytes->bytes);
      else
        EXPECT_EQ(std::get<ReplyJson>(body).text, std::get<ReplyJson>(c.reply).text);
    }
  }
}

// Each scheme reply ends with Access-Control-Allow-Origin "*" and an Access-Control-Expose-Headers
// naming Bridge-Response. Command results keep status 200 and report ok or error in the
// Bridge-Response header. Bytes are typed application/octet-stream, while JSON and errors are
// typed application/json.
TEST(SchemeReplies, CarryTheirStatusHeadersAndBodies) {
  struct Case {
    const char* name;
    SchemeReply reply;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  const std::pair<std::string, std::string> allow{"Access-Control-Allow-Origin", "*"};
  const std::pair<std::string, std::string> expose{"Access-Control-Expose-Headers", "Bridge-Response"};
  std::vector<Case> cases = {
      {"preflight", options_reply(), 200, {{"Access-Control-Allow-Headers", "*"}, allow, expose}, ""},
      {"method", text_reply(405, "only POST and OPTIONS are allowed"), 405, {{"Content-Type", "text/plain"}, allow, expose},
       "only POST and OPTIONS are allowed"},
      {"json", scheme_reply_for(runtime::ReplyJson{"{\"a\":1}"}), 200,
       {{"Bridge-Response", "ok"}, {"Content-Type", "application/json"}, allow, expose}, "{\"a\":1}"},
      {"bytes", scheme_reply_for(runtime::ReplyBytes{{0, 255}}), 200,
       {{"Bridge-Response", "ok"}, {"Content-Type", "application/octet-stream"}, allow, expose},
       std::string("\x00\xff", 2)},
      {"error", scheme_reply_for(runtime::ReplyError{Json("Command x not found")}), 200,
       {{"Bridge-Response", "error"}, {"Content-Type", "application/json"}, allow, expose}, "\"Command x not found\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.status, c.status);
    EXPECT_EQ(c.reply.headers, c.headers);
    // The generic lambda copies whichever alternative the body variant holds into a std::string
    // for comparison.
    std::string body = std::visit([](const auto& b) { return std::string(b.begin(), b.end()); }, c.reply.body);
    EXPECT_EQ(body, c.body);
  }
}

}  // namespace
}  // namespace tavro::bridge
