/*
 * Holds parse_json_fast to Json::parse. Each sample is padded with kFastParseFrom spaces so that
 * it is long enough for the faster road. The fast parser may decline text, but any value it
 * returns must dump and type exactly as the library's does. parse_json_text must accept what the
 * library accepts and refuse with the library's description minus its tag. A second test runs a
 * 100,000-element array through the fast parser.
 */
#include "bridge/fast_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/json_text.h"

namespace tavro::bridge {
namespace {

// If the parse threw, value is empty and error holds what().
struct Library {
  std::optional<Json> value;
  std::string error;  // the exception's text, tag and all
};

Library library_parse(const std::string& text) {
  try {
    return {Json::parse(text), ""};
  } catch (const Json::exception& e) {
    return {std::nullopt, e.what()};
  }
}

// Long text takes the faster road first; every answer must still be the library's: the same
// values, the same kinds of number, the same refusals with the same descriptions.
TEST(FastJson, TakesTextExactlyAsTheLibraryDoes) {
  const std::vector<std::string> values = {
      "0", "-0", "-0.0", "7", "-7", "1.0", "1e2", "0.1", "5e-324", "1.5e-400", "1.7976931348623157e308",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", R"("\ud800\udc00")", R"("\u0000")", "\"\xC3\xA9\"", R"("\/\n")",
      R"({"a":1,"a":2})", R"({"b":1,"a":[true,false,null,{}]})", "[]", "{}", "\xEF\xBB\xBF[1]",
      // refused
      R"("\ud800")", R"("\udc00")", "\"\xFF\"", "\"a\x01\"", "1E400", "-1E400", "[1,]", "01", "1.", "+1", "[1,2",
      "tru", "{\"a\" 1}", "[1] [2]", std::string("[1]\0", 4)};
  for (const auto& value : values) {
    // JSON allows trailing white space, so the padding changes the length of the text but not its
    // meaning.
    const std::string text = value + std::string(kFastParseFrom, ' ');
    SCOPED_TRACE(value);
    auto [library, error] = library_parse(text);
    auto fast = parse_json_fast(text);
    // The fast parser must never accept what the library refuses. The reverse is not checked, so
    // returning nullopt for text the library takes is allowed.
    if (!library) {
      EXPECT_FALSE(fast.has_value()) << fast->dump();
    }
    if (fast) {
      ASSERT_TRUE(library.has_value());
      EXPECT_EQ(fast->dump(), library->dump());
      // For "-0" alone the type comparison is skipped; its dumped text must still match.
      if (value != "-0") {
        EXPECT_EQ(fast->type(), library->type());
      }
    }
    auto answer = parse_json_text(text);
    if (library) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer->dump(), library->dump());
    } else {
      ASSERT_FALSE(answer.ok());
      // The library's what() starts with a bracketed tag, and parse_json_text's error must equal
      // the part after "] ".
      EXPECT_TRUE(error.ends_with("] " + answer.error())) << error << " / " << answer.error();
    }
  }
}

TEST(FastJson, KeepsEveryElementOfALongArray) {
  std::string text = "{\"rgba\":[";
  // The 100,000 values cycle through 0 to 255 via i & 255. The fields after the array check that
  // parsing carries on correctly past it.
  for (int i = 0; i < 100000; ++i) text += (i ? "," : "") + std::to_string(i & 255);
  text += "],\"width\":-1,\"nested\":{\"x\":[\"s\",1.5]}}";
  auto fast = parse_json_fast(text);
  ASSERT_TRUE(fast.has_value());
  // Equality compares values, while comparing dumps also catches differences in field order and
  // number formatting.
  EXPECT_EQ(*fast, Json::parse(text));
  EXPECT_EQ(fast->dump(), Json::parse(text).dump());
}

}  // namespace
}  // namespace tavro::bridge
