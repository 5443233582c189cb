#pragma once
// The plain INI model the handler entry is read into and written back from: no quotes,
// no escapes, comments dropped.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::services::deep_link {

struct IniSection {
  std::string name;  // empty for entries before the first header
  std::vector<std::pair<std::string, std::string>> entries;  // in file order; a key may repeat

  const std::string* first(std::string_view key) const;
  // Replaces the key's values in place (the first keeps its position, later ones go);
  // appends the key when it is missing.
  void set(std::string_view key, std::string value);
};

struct IniDocument {
  std::vector<IniSection> sections;
  IniSection* find(std::string_view name);
};

// nullopt when a line is neither blank, a comment, a section header nor key=value.
std::optional<IniDocument> parse_ini(std::string_view text);
std::string write_ini(const IniDocument& document);

}  // namespace tavro::services::deep_link
