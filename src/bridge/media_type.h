#pragma once
// Media types as a Content-Type header carries them (WHATWG MIME type parsing).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::bridge {

struct MediaType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  std::vector<std::pair<std::string, std::string>> parameters;  // names lower case, in order

  std::string essence() const { return type + "/" + subtype; }
  std::string serialize() const;
  // The same type with no parameters at all: "text/plain;charset=x" is not "text/plain".
  bool is(std::string_view essence_text) const { return parameters.empty() && essence() == essence_text; }
};

std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace tavro::bridge
