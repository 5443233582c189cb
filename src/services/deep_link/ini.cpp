/*
 * Reads and writes a minimal key-file model: sections in file order, each a list of trimmed
 * key/value pairs in which a key may repeat. parse_ini skips blank and comment lines and rejects
 * any other line it cannot read. write_ini emits the sections in the same order, so a round trip
 * keeps order but loses comments and spacing.
 */
#include "services/deep_link/ini.h"

namespace tavro::services::deep_link {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t start = s.find_first_not_of(kSpace);
  // Text that is empty or all whitespace gives an empty view.
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kSpace) - start + 1);
}

}  // namespace

const std::string* IniSection::first(std::string_view key) const {
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

void IniSection::set(std::string_view key, std::string value) {
  bool placed = false;
  // e.g. entries a=1, b=2, a=3 under set("a", "9") become a=9, b=2.
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->first != key) {
      ++it;
    } else if (!placed) {
      it->second = std::move(value);
      placed = true;
      ++it;
    } else {
      it = entries.erase(it);
    }
  }
  if (!placed) entries.emplace_back(std::string(key), std::move(value));
}

IniSection* IniDocument::find(std::string_view name) {
  for (auto& section : sections)
    if (section.name == name) return &section;
  return nullptr;
}

std::optional<IniDocument> parse_ini(std::string_view text) {
  IniDocument doc;
  IniSection* current = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A line is a comment only when it starts with # or ;, so a ; later in a value stays part of
    // the value.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return std::nullopt;
      std::string name(trim(line.substr(1, line.size() - 2)));
      // A header seen twice continues the section it names.
      current = doc.find(name);
      if (!current) current = &doc.sections.emplace_back(IniSection{std::move(name), {}});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // A key=value before any header goes into a nameless section, which write_ini puts back
    // without a header.
    if (!current) current = &doc.sections.emplace_back();
    current->entries.emplace_back(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
  }
  return doc;
}

std::string write_ini(const IniDocument& document) {
  std::string out;
  bool first = true;
  for (const auto& section : document.sections) {
    // A blank line separates consecutive sections.
    if (!first) out += '\n';
    first = false;
    if (!section.name.empty()) out += "[" + section.name + "]\n";
    for (const auto& [key, value] : section.entries) out += key + "=" + value + "\n";
  }
  return out;
}

}  // namespace tavro::services::deep_link
