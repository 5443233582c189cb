/*
 * Turns JSON text from the bridge into values or verdicts. parse_json_text first runs a character
 * scan that refuses nesting past kMaxJsonDepth before any parser recurses, then tries the fast
 * parser on long text and falls back to the library's SAX parser fed a JsonBuilder.
 * validate_json_text feeds that parser a consumer that keeps nothing. Both report faults through
 * describe_parse_error, and the description helpers build type-error messages.
 */
#include "bridge/json_text.h"

#include "bridge/fast_json.h"
#include "bridge/json_build.h"

namespace tavro::bridge {

namespace {

// Deepest nesting of arrays and objects, counted outside strings; stops early past `limit`.
size_t nesting_depth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote as in "a\"]" neither ends the
      // string nor lets its bracket count.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      // Returns as soon as the deepest level passes the limit: with limit 512 the 513th nested
      // opener returns 513 without reading the rest.
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 guard keeps a stray closer at the top level from wrapping the unsigned count
      // round.
      --depth;
    }
  }
  return deepest;
}

std::string too_deep() {
  return "nesting of arrays and objects deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

// A SAX consumer that keeps nothing: only the parser's verdict matters.
struct Validator {
  std::string error;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = describe_parse_error(e);
    return false;
  }
};

}  // namespace

Result<Json> parse_json_text(std::string_view text) {
  if (nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) return fail(too_deep());
  // The fast parser's refusal is not final: text it turns down falls through to the library, so
  // the page still gets the library's description.
  if (text.size() >= kFastParseFrom)
    if (auto fast = parse_json_fast(text)) return std::move(*fast);
  Json value;
  JsonBuilder builder(value);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail(builder.error());
  return value;
}

Status validate_json_text(std::string_view text) {
  Validator validator;
  if (Json::sax_parse(text.begin(), text.end(), &validator)) return {};
  return fail(validator.error);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("the boolean ") + (value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "the number " + value.dump();
    // A string is shown as JSON with its quotes and escapes, e.g. the string "ab".
    case Json::value_t::string: return "the string " + dump_json(value);
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

std::string type_mismatch(std::string_view expected, const Json& value) {
  return "expected " + std::string(expected) + ", found " + describe_json_value(value);
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavro::bridge
