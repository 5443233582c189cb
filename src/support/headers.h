/*
 * Keeps request headers in arrival order as name-value pairs, duplicates included. get scans the
 * entries one by one and returns the first whose name matches under ASCII case folding.
 */
#pragma once
// Request headers as they came: order kept, names compared without regard to case.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::support {

class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  void append(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
  }
  // The first value under `name`.
  std::optional<std::string_view> get(std::string_view name) const {
    // With "Accept: a" and "accept: b" appended in that order, get("ACCEPT") gives "a".
    for (const auto& [n, v] : entries_)
      if (iequals(n, name)) return std::string_view(v);
    return std::nullopt;
  }
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  static bool iequals(std::string_view a, std::string_view b) {
    // Only A to Z are folded; any other byte, UTF-8 included, must match exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace tavro::support
