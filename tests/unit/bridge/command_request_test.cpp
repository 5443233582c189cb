/*
 * Tests parse_command_request, which turns a scheme request (URL, headers, body) into a command
 * call, and parse_media_type, which reads its Content-Type. The request helper puts the command in
 * the URL path, so most cases vary only headers and body. Checks cover the order in which header
 * problems are reported, decoding of the command from the path, the filled fields of a good
 * request, choice and parsing of the body by content type, and that raw bodies are moved rather
 * than copied.
 */
#include "bridge/command_request.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/media_type.h"

namespace tavro::bridge {
namespace {

using Header = std::pair<std::string, std::string>;

// The default path carries the command percent-encoded, and the body text is copied byte for byte
// into the request.
SchemeRequest request(std::vector<Header> headers, std::string body = "",
                      std::string url = "ipc://localhost/plugin%3Aapp%7Cversion") {
  SchemeRequest r;
  r.url = std::move(url);
  // Headers are appended in list order, so a case lists only the ones it needs.
  for (auto& [n, v] : headers) r.headers.append(n, v);
  r.body.assign(body.begin(), body.end());
  return r;
}

// Valid header values; each failing case adds them up to the one it tests.
const Header kJson{"Content-Type", "application/json"};
const Header kKey{"Bridge-Invoke-Key", "k"};
const Header kOrigin{"Origin", "http://localhost:3000"};
const Header kCallback{"Bridge-Callback", "1"};
const Header kError{"Bridge-Error", "2"};

// Traced from the cases, the content type is judged first, then key, Origin, callback and error. A
// known but unsupported type fails only after all five pass. Values with control or non-ASCII
// bytes fail as "must be a string" before any numeric check. Ids must be plain decimal within 32
// bits: a minus, a letter, 4294967296, empty, a lone plus or a leading space all fail.
TEST(ParseCommandRequest, ChecksInOrderAndFailsWithTheFirstText) {
  struct Case {
    std::vector<Header> headers;
    std::string body;
    std::string expected;
  };
  const std::string cb_numeric = "Bridge callback header value must be a numeric string";
  const std::string err_numeric = "Bridge error header value must be a numeric string";
  std::vector<Case> cases = {
      {{}, "", "missing Bridge-Invoke-Key header"},
      {{kJson}, "", "missing Bridge-Invoke-Key header"},
      {{kKey}, "", "missing Origin header"},
      {{kKey, kOrigin}, "", "missing Bridge-Callback header"},
      {{kKey, kOrigin, kCallback}, "", "missing Bridge-Error header"},
      // The content type is judged before anything else.
      {{{"Content-Type", "garbage"}}, "", "unknown content type"},
      {{{"Content-Type", "/json"}, kKey}, "", "unknown content type"},
      {{{"Bridge-Invoke-Key", "k\x01"}}, "", "Bridge invoke key header value must be a string"},
      {{kKey, {"Origin", "null"}}, "", "Origin header is not a valid URL"},
      {{kKey, {"Origin", "http://a\x7f"}}, "", "Origin header value must be a string"},
      {{kKey, kOrigin, {"Bridge-Callback", "-7"}}, "", cb_numeric},
      {{kKey, kOrigin, {"Bridge-Callback", "7a"}}, "", cb_numeric},
      {{kKey, kOrigin, {"Bridge-Callback", "4294967296"}}, "", cb_numeric},
      {{kKey, kOrigin, {"Bridge-Callback", ""}}, "", cb_numeric},
      {{kKey, kOrigin, {"Bridge-Callback", "+"}}, "", cb_numeric},
      {{kKey, kOrigin, {"Bridge-Callback", " 7"}}, "", cb_numeric},
      {{kKey, kOrigin, {"Bridge-Callback", "\xC3\xA9"}}, "", "Bridge callback header value must be a string"},
      {{kKey, kOrigin, kCallback, {"Bridge-Error", "-1"}}, "", err_numeric},
      {{kKey, kOrigin, kCallback, {"Bridge-Error", "x"}}, "", err_numeric},
      {{kKey, kOrigin, kCallback, {"Bridge-Error", "\x01"}}, "", "Bridge error header value must be a string"},
      {{{"Content-Type", "text/plain"}, kKey, kOrigin, kCallback, kError}, "",
       "content type text/plain is not implemented"},
      {{{"Content-Type", "application/json; charset=utf-8"}, kKey, kOrigin, kCallback, kError}, "",
       "content type application/json;charset=utf-8 is not implemented"},
  };
  // A case checks only the first error, which is all the parser returns.
  for (const auto& c : cases) {
    auto parsed = parse_command_request(request(c.headers, c.body));
    ASSERT_FALSE(parsed.ok()) << c.expected;
    EXPECT_EQ(parsed.error(), c.expected);
  }
}

// Query, fragment and host are ignored and the path is percent-decoded. An undecodable byte is
// replaced rather than rejected, and an empty path gives an empty command without error.
TEST(ParseCommandRequest, ReadsTheCommandFromThePathAlone) {
  struct Case {
    std::string url;
    std::string command;
  };
  std::vector<Case> cases = {
      {"ipc://localhost/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"ipc://localhost/plugin:app|name?x=1#y", "plugin:app|name"},
      {"ipc://other-host/plugin%3Aapp%7Cname", "plugin:app|name"},
      {"ipc://localhost/%FFx", "\xEF\xBF\xBDx"},
      {"ipc://localhost/a%2Fb%20c", "a/b c"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_command_request(request({kJson, kKey, kOrigin, kCallback, kError}, "", c.url));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->command, c.command) << c.url;
  }
}

TEST(ParseCommandRequest, FillsEveryFieldOfAGoodRequest) {
  // "+7" reads as 7 and 4294967295, the largest 32-bit value, is accepted. Whitespace around the
  // JSON body is allowed.
  auto parsed = parse_command_request(request(
      {kJson, {"Bridge-Invoke-Key", "the key"}, kOrigin, {"Bridge-Callback", "+7"},
       {"Bridge-Error", "4294967295"}, {"Bridge-Channel-Id", "3"}},
      R"( {"a": [1, 2]} )"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->key, "the key");
  EXPECT_EQ(parsed->callback, 7u);
  EXPECT_EQ(parsed->error, 4294967295u);
  // The origin is kept as a parsed URL, normalised with a root path.
  EXPECT_EQ(parsed->origin.href(), "http://localhost:3000/");
  EXPECT_EQ(parsed->origin.pathname(), "/");
  ASSERT_TRUE(std::holds_alternative<Json>(parsed->body));
  EXPECT_EQ(std::get<Json>(parsed->body), Json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(parsed->headers.get("bridge-channel-id"), "3");
  // All six headers are kept, including the channel id the parser does not use itself.
  EXPECT_EQ(parsed->headers.entries().size(), 6u);
}

// Without a usable type the body stays raw bytes; a JSON type makes it parsed JSON.
TEST(ParseCommandRequest, ChoosesTheBodyByContentType) {
  const std::vector<Header> ids = {kKey, kOrigin, kCallback, kError};
  auto with = [&](std::optional<std::string> type, std::string body) {
    auto headers = ids;
    if (type) headers.emplace_back("Content-Type", *type);
    return parse_command_request(request(headers, std::move(body)));
  };

  // No type, or one that is not visible ASCII, carries raw bytes untouched.
  for (auto type : {std::optional<std::string>(), std::optional<std::string>("application/json\x01"),
                    std::optional<std::string>("application/octet-stream")}) {
    auto raw = with(type, "abc");
    ASSERT_TRUE(raw.ok()) << raw.error();
    ASSERT_TRUE(std::holds_alternative<runtime::Bytes>(raw->body));
    EXPECT_EQ(std::get<runtime::Bytes>(raw->body), (runtime::Bytes{'a', 'b', 'c'}));
  }

  // An empty body under a JSON type becomes an empty object, not a parse error.
  auto empty = with("application/json", "");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(std::get<Json>(empty->body), Json::object());

  // Media types compare without regard to the case of type and subtype.
  auto upper = with("Application/JSON", "[1]");
  ASSERT_TRUE(upper.ok()) << upper.error();
  EXPECT_EQ(std::get<Json>(upper->body), Json::array({1}));

  // Truncated text, two values, whitespace only, a partial literal and a trailing comma all fail
  // with the parser's message.
  for (std::string bad : {"{", "{} {}", "   ", "nul", "[1,]"}) {
    auto broken = with("application/json", bad);
    ASSERT_FALSE(broken.ok()) << bad;
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
  }

  // Nesting 100000 levels deep fails with a depth message instead of the ordinary parse error.
  auto deep = with("application/json", std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().find("deeper than"), std::string::npos) << deep.error();
}

// Comparing the buffer pointer shows the 1 MiB body was moved into the result, not copied.
TEST(ParseCommandRequest, MovesRawBodiesWithoutCopying) {
  auto r = request({kKey, kOrigin, kCallback, kError});
  r.body.assign(1 << 20, 7);
  const uint8_t* data = r.body.data();
  auto parsed = parse_command_request(std::move(r));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(std::get<runtime::Bytes>(parsed->body).data(), data);
}

// Serialising lowercases type, subtype and parameter names, trims whitespace and keeps parameter
// values as given. Quotes are dropped unless the value needs them, the first of duplicate
// parameters wins, and a parameter without a value is left out.
TEST(MediaType, ParsesAndSerialises) {
  struct Case {
    std::string input;
    std::optional<std::string> serialized;
  };
  std::vector<Case> cases = {
      {"text/plain", "text/plain"},
      {"  TEXT/Plain  ", "text/plain"},
      {"application/json;charset=UTF-8", "application/json;charset=UTF-8"},
      {"application/json ; Charset=\"utf-8\" ; x", "application/json;charset=utf-8"},
      {"a/b;p=\"x y\"", "a/b;p=\"x y\""},
      {"a/b;p=1;p=2", "a/b;p=1"},
      {"text", std::nullopt},
      {"/plain", std::nullopt},
      {"text/", std::nullopt},
      {"te xt/plain", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_media_type(c.input);
    ASSERT_EQ(parsed.has_value(), c.serialized.has_value()) << c.input;
    if (parsed) {
      EXPECT_EQ(parsed->serialize(), *c.serialized) << c.input;
    }
  }
  // is() matches only when there are no parameters: adding a charset makes the same type fail.
  EXPECT_TRUE(parse_media_type("application/json")->is("application/json"));
  EXPECT_FALSE(parse_media_type("application/json;charset=utf-8")->is("application/json"));
}

}  // namespace
}  // namespace tavro::bridge
