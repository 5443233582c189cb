/*
 * Validates header pairs given by the caller, then builds Headers either with case-insensitive
 * replacement or kept in order, and adds a default Accept.
 */
#include "services/updater/request_headers.h"

#include "bridge/wire_values.h"

namespace tavro::services::updater {

Status validate_header(const std::string& name, const std::string& value) {
  if (!bridge::is_header_name(name)) return fail("invalid HTTP header name");
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return fail("failed to parse header value");
  return {};
}

Result<support::Headers> merge_headers(const HeaderPairs& pairs) {
  std::vector<support::Headers::Entry> merged;
  for (const auto& [name, value] : pairs) {
    if (Status s = validate_header(name, value); !s) return fail(s.error());
    bool replaced = false;
    // The scan keeps the first spelling and position of a name while taking the last value: X-A: 1
    // then x-a: 2 yields X-A: 2.
    for (auto& entry : merged)
      if (support::Headers::iequals(entry.first, name)) {
        entry.second = value;
        replaced = true;
        break;
      }
    if (!replaced) merged.emplace_back(name, value);
  }
  support::Headers out;
  for (auto& [name, value] : merged) out.append(std::move(name), std::move(value));
  return out;
}

Result<support::Headers> append_headers(const HeaderPairs& pairs) {
  support::Headers out;
  for (const auto& [name, value] : pairs) {
    // One bad pair fails the whole call; no partial headers are returned.
    if (Status s = validate_header(name, value); !s) return fail(s.error());
    out.append(name, value);
  }
  return out;
}

support::Headers with_default_accept(support::Headers headers, std::string accept) {
  if (!headers.get("Accept")) headers.append("Accept", std::move(accept));
  return headers;
}

}  // namespace tavro::services::updater
