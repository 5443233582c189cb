/*
 * Builds the script that hands a call's result to the page's runCallback. The JSON is validated
 * first. Large objects and arrays are passed as a single-quoted JSON.parse literal, other values
 * are spliced in as written, and raw bytes can first be rendered as a JSON number array.
 */
#include "bridge/callback_script.h"

#include "bridge/json_text.h"

namespace tavro::bridge {

namespace {

constexpr std::string_view kPrefix = "window.__BRIDGE_INTERNALS__.runCallback(";
constexpr std::string_view kParseOpen = "JSON.parse('";
constexpr std::string_view kParseClose = "')";

// Characters that need a backslash (or an escape) inside the single-quoted literal. Line
// breaks can only stand between JSON tokens; written raw they would end the literal.
size_t escaped_length(std::string_view json) {
  // Each counted character gains exactly one byte when escaped, so this is the exact wrapped
  // length, used both for reserve and for the size limit.
  size_t extra = 0;
  for (char c : json)
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') ++extra;
  return kParseOpen.size() + json.size() + extra + kParseClose.size();
}

std::string_view trim_json_whitespace(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string callback_script(CallbackId id, std::string_view expression) {
  std::string out;
  std::string id_text = std::to_string(id);
  // 2 for ", " and 1 for ")", so the reservation is exact.
  out.reserve(kPrefix.size() + id_text.size() + 2 + expression.size() + 1);
  out.append(kPrefix).append(id_text).append(", ").append(expression).append(")");
  return out;
}

std::string wrap_json_parse(std::string_view json) {
  std::string out;
  out.reserve(escaped_length(json));
  out.append(kParseOpen);
  for (char c : json) {
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '\'': out.append("\\'"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default: out.push_back(c);
    }
  }
  out.append(kParseClose);
  return out;
}

Result<std::string> format_callback_script(CallbackId id, std::string_view json) {
  // Whitespace is trimmed only for validation; the untrimmed text is what gets written.
  if (Status valid = validate_json_text(trim_json_whitespace(json)); !valid) return fail(valid.error());
  // This uses front() of the untrimmed text, so JSON with leading whitespace stays a literal. A
  // 20000-byte "[1,2,...]" is wrapped; a 20000-byte string value is not.
  bool wrap = json.size() > kCallbackLiteralLimit && (json.front() == '{' || json.front() == '[') &&
              escaped_length(json) < kWrappedScriptLimit;
  if (wrap) return callback_script(id, wrap_json_parse(json));
  return callback_script(id, json);
}

std::string bytes_as_json_array(std::string_view bytes) {
  std::string out;
  // Four bytes per input byte: up to three digits plus a comma.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    auto b = uint8_t(bytes[i]);
    // No leading zeros: 7 gives "7", 42 gives "42", and 105 gives "105", because b / 10 % 10 keeps
    // only the tens digit.
    if (b >= 100) out.push_back(char('0' + b / 100));
    if (b >= 10) out.push_back(char('0' + b / 10 % 10));
    out.push_back(char('0' + b % 10));
  }
  out.push_back(']');
  return out;
}

}  // namespace tavro::bridge
