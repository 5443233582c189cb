/*
 * Turns POSIX locale variables into a deduplicated list of language tags in precedence order: each
 * colon-separated entry of LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG. The lookup is passed
 * in, so callers can supply their own variables, while process_environment supplies the real ones.
 */
#include "services/os/locale_list.h"

#include <algorithm>
#include <cstdlib>

#include "support/utf8.h"

namespace tavro::services::os {

std::string locale_tag(std::string_view posix_name) {
  // Cuts at the first '.' or '@', dropping the codeset and modifier; only '_' is rewritten.
  std::string tag(posix_name.substr(0, posix_name.find_first_of(".@")));
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

std::vector<std::string> locale_list(const EnvironmentLookup& lookup) {
  std::vector<std::string> tags;
  auto add = [&tags](std::string tag) {
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  };
  // Unset, empty or not Unicode: the variable says nothing.
  auto value_of = [&lookup](const char* name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (!value || value->empty() || !support::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  // Example: LANGUAGE "fr:en_GB:fr" gives "fr" and "en-GB", and the second "fr" is dropped as a
  // duplicate.
  if (auto language = value_of("LANGUAGE")) {
    std::string_view rest = *language;
    for (;;) {
      size_t colon = rest.find(':');
      add(locale_tag(rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto value = value_of(name)) add(locale_tag(*value));
  return tags;
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace tavro::services::os
