/*
 * Reads the deep-link schemes from the plugin settings, recognizes a command line that carries one
 * URL of those schemes, and parses the event payload back into URLs.
 */
#include "services/deep_link/launch_url.h"

#include <algorithm>

namespace tavro::services::deep_link {

std::optional<std::vector<std::string>> configured_schemes(const Json* settings) {
  if (!settings) return std::nullopt;
  std::vector<std::string> out;
  // Settings that are present but of the wrong shape give an empty list, not nullopt, so
  // registration succeeds with nothing to do.
  if (!settings->is_object()) return out;
  auto desktop = settings->find("desktop");
  if (desktop == settings->end() || !desktop->is_object()) return out;
  auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return out;
  for (const auto& s : *schemes)
    if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

std::optional<support::Url> launch_deep_link(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& schemes) {
  // Exactly the program and one argument: "prog URL" qualifies, "prog --flag URL" does not.
  if (argv.size() != 2) return std::nullopt;
  // A replacement character stands for bytes that were not text: no URL of ours.
  if (argv[1].find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
  auto url = support::Url::parse(argv[1]);
  if (!url || std::find(schemes.begin(), schemes.end(), url->scheme()) == schemes.end()) return std::nullopt;
  return url;
}

std::optional<std::vector<support::Url>> read_deep_link_payload(std::string_view payload) {
  // With exceptions turned off, malformed JSON parses to a discarded value, which fails the array
  // check.
  Json value = Json::parse(payload, nullptr, false);
  if (!value.is_array()) return std::nullopt;
  std::vector<support::Url> urls;
  for (const auto& item : value) {
    // One bad item rejects the whole payload.
    if (!item.is_string()) return std::nullopt;
    auto url = support::Url::parse(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

}  // namespace tavro::services::deep_link
