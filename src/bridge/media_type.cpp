/*
 * Parses a Content-Type value into a MediaType and writes one back. parse_media_type trims HTTP
 * white space, takes the type before the first slash and the subtype up to the first semicolon,
 * and lower-cases both and every parameter name. It then walks the semicolon-separated parameters,
 * keeping the first of each name whose name and value pass their checks. serialize writes a value
 * bare when it passes is_header_name and quoted otherwise.
 */
#include "bridge/media_type.h"

#include "bridge/wire_values.h"

#include <algorithm>

namespace tavro::bridge {

namespace {

bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_quoted_string_char(char c) {
  auto u = uint8_t(c);
  // Tab, printable ASCII and every byte from 0x80 up; any other control character refuses a value.
  return u == '\t' || (u >= 0x20 && u <= 0x7E) || u >= 0x80;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a quoted string starting at the opening quote; `pos` ends after the closing one.
std::string collect_quoted(std::string_view s, size_t& pos) {
  std::string value;
  ++pos;  // opening quote
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') break;
    if (c == '\\') {
      // A backslash at the very end is kept as itself; with no closing quote the value simply runs
      // to the end of the text.
      if (pos >= s.size()) {
        value.push_back('\\');
        break;
      }
      value.push_back(s[pos++]);
      continue;
    }
    value.push_back(c);
  }
  return value;
}

}  // namespace

std::optional<MediaType> parse_media_type(std::string_view text) {
  std::string_view s = trim(text);
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = s.substr(0, slash);
  if (!is_header_name(type)) return std::nullopt;
  size_t pos = slash + 1;
  size_t semi = s.find(';', pos);
  std::string_view subtype = s.substr(pos, semi == std::string_view::npos ? s.npos : semi - pos);
  while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
  if (!is_header_name(subtype)) return std::nullopt;

  MediaType media{lower(type), lower(subtype), {}};
  // pos is left on the semicolon, or at the end, so each turn's ++pos steps over it.
  pos = semi == std::string_view::npos ? s.size() : semi;
  while (pos < s.size()) {
    ++pos;  // the ";"
    while (pos < s.size() && is_http_whitespace(s[pos])) ++pos;
    size_t name_end = pos;
    while (name_end < s.size() && s[name_end] != ';' && s[name_end] != '=') ++name_end;
    std::string name = lower(s.substr(pos, name_end - pos));
    pos = name_end;
    // A name with no "=" before the next semicolon, or at the end, is dropped.
    if (pos < s.size() && s[pos] == ';') continue;
    if (pos >= s.size()) break;
    ++pos;  // the "="
    std::string value;
    if (pos < s.size() && s[pos] == '"') {
      value = collect_quoted(s, pos);
      while (pos < s.size() && s[pos] != ';') ++pos;
    } else {
      size_t value_end = s.find(';', pos);
      if (value_end == std::string_view::npos) value_end = s.size();
      std::string_view raw = s.substr(pos, value_end - pos);
      while (!raw.empty() && is_http_whitespace(raw.back())) raw.remove_suffix(1);
      pos = value_end;
      // An empty unquoted value drops the parameter; an empty quoted one is kept.
      if (raw.empty()) continue;
      value = std::string(raw);
    }
    // Only the first parameter of a name is kept; later ones are read and skipped.
    bool known = std::any_of(media.parameters.begin(), media.parameters.end(),
                             [&](const auto& p) { return p.first == name; });
    if (is_header_name(name) && std::all_of(value.begin(), value.end(), is_quoted_string_char) && !known)
      media.parameters.emplace_back(std::move(name), std::move(value));
  }
  return media;
}

std::string MediaType::serialize() const {
  std::string out = essence();
  for (const auto& [name, value] : parameters) {
    out += ";" + name + "=";
    // Otherwise the value is quoted with quote and backslash escaped, so a"b is written "a\"b".
    if (is_header_name(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace tavro::bridge
