/*
 * Checks that parse_body_then gives its callback the same result as the synchronous
 * parse_request_body. Short JSON text and raw bytes are parsed before the call returns, and long
 * JSON text is parsed on a worker pool. In every case the callback must run on the main thread, so
 * the helper pumps the main context until a result arrives. Error texts from the worker path must
 * match the inline path character for character.
 */
#include "bridge/body_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../support/main_loop.h"
#include "runtime/main_thread.h"

namespace tavro::bridge {
namespace {

// Fixed command and key, so only the body can differ between runs; json selects whether the body
// is parsed as JSON or kept as raw bytes.
RequestHead head(bool json) {
  RequestHead h;
  h.request.command = "plugin:probe|note";
  h.request.key = "k";
  h.json = json;
  return h;
}

runtime::Bytes bytes_of(const std::string& text) { return runtime::Bytes(text.begin(), text.end()); }

// JSON text of exactly `size` bytes: the value with blanks before it.
std::string padded(const std::string& value, size_t size) { return std::string(size - value.size(), ' ') + value; }

struct Outcome {
  bool before_return = false;  // `done` ran inside the call
  bool on_main = false;
  // Stays empty until the callback runs, then holds the Result exactly as delivered.
  std::optional<Result<CommandRequest>> result;
};

// returned turns true only after parse_body_then has come back, so a callback that still sees it
// false ran inside the call; the main context is then run until the callback has stored its
// result.
Outcome parse(runtime::WorkerPool& workers, bool json, const std::string& text) {
  Outcome out;
  bool returned = false;
  parse_body_then(workers, head(json), bytes_of(text), [&](Result<CommandRequest> r) {
    out.before_return = !returned;
    out.on_main = runtime::on_main_thread();
    out.result.emplace(std::move(r));
  });
  returned = true;
  test::run_main_context_until([&] { return out.result.has_value(); });
  return out;
}

struct BodyParse : ::testing::Test {
  // The main thread is registered first so on_main_thread can tell which thread the callbacks land
  // on.
  void SetUp() override { runtime::init_main_thread(); }
  runtime::WorkerPool workers{2};
};

TEST_F(BodyParse, ShortTextAndRawBytesAreParsedOnTheSpotLongTextElsewhere) {
  struct Case {
    bool json;
    std::string text;
    bool on_the_spot;
  };
  const std::vector<Case> cases = {
      {true, "", true},
      {true, R"({"n":1})", true},
      {true, padded("[1,2]", kWorkerParseFrom - 1), true},
      {true, padded("[1,2]", kWorkerParseFrom), false},
      {true, padded(R"({"rgba":[1,2,3]})", 4 * kWorkerParseFrom), false},
      {false, std::string(4 * kWorkerParseFrom, '['), true},  // raw bytes are never parsed
  };
  // The cut-off is kWorkerParseFrom bytes: one byte under it is parsed inline and exactly at it
  // goes to a worker, while raw bytes stay inline even at four times that length; an empty JSON
  // body also parses without error.
  for (const auto& c : cases) {
    Outcome out = parse(workers, c.json, c.text);
    // Padding puts the value at the end, so the last 16 characters are the part worth showing.
    SCOPED_TRACE(c.text.substr(c.text.size() > 16 ? c.text.size() - 16 : 0));
    ASSERT_TRUE(out.result.has_value());
    EXPECT_EQ(out.before_return, c.on_the_spot);
    EXPECT_TRUE(out.on_main);
    auto direct = parse_request_body(head(c.json), bytes_of(c.text));
    ASSERT_TRUE(out.result->ok()) << out.result->error();
    EXPECT_EQ((*out.result)->command, "plugin:probe|note");
    EXPECT_EQ((*out.result)->key, "k");
    EXPECT_EQ((*out.result)->body, direct->body);
  }
}

// A page gets the same text for a broken body whether it was parsed here or elsewhere.
TEST_F(BodyParse, FaultsOfLongTextKeepTheirTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The columns below put kWorkerParseFrom at 65536: the padded "[1,]" is 65546 bytes with its ']'
  // last, the second '{' of "{} {}" sits at 65545, and blanks alone fail one past the end at
  // 65547.
  const size_t long_text = kWorkerParseFrom + 10;
  auto unexpected = [](std::string what) {
    return "syntax error while parsing value - unexpected " + what + "; expected '[', '{', or a literal";
  };
  const std::vector<Case> cases = {
      {"[1,]", "parse error at line 1, column 4: " + unexpected("']'")},
      {padded("[1,]", long_text), "parse error at line 1, column 65546: " + unexpected("']'")},
      {padded("{} {}", long_text),
       "parse error at line 1, column 65545: syntax error while parsing value - unexpected '{'; expected end of input"},
      {std::string(long_text, ' '), "parse error at line 1, column 65547: " + unexpected("end of input")},
      {"[nul]" + std::string(long_text, ' '),
       "parse error at line 1, column 5: syntax error while parsing value - invalid literal; last read: '[nul]'"},
      {padded(std::string(600, '['), long_text), "nesting of arrays and objects deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    Outcome out = parse(workers, true, c.text);
    ASSERT_TRUE(out.result.has_value());
    ASSERT_FALSE(out.result->ok()) << c.error;
    EXPECT_EQ(out.result->error(), c.error);
    EXPECT_EQ(out.result->error(), parse_request_body(head(true), bytes_of(c.text)).error());
  }
}

}  // namespace
}  // namespace tavro::bridge
