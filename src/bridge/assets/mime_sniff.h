#pragma once
// MIME types of built-in assets: file signatures first, then the path's suffix.
#include <optional>
#include <string>
#include <string_view>

namespace tavro::bridge {

// The type the leading bytes identify (HTML by the WHATWG sniffing patterns, plus common
// image, media, font, archive and document signatures), or nullopt.
std::optional<std::string> sniff_mime_type(std::string_view bytes);

// The type for the text after the last "." of `path` (the whole path without a dot);
// "text/html" for anything unknown.
std::string mime_for_suffix(std::string_view path);

// A recognised signature wins, except for a path ending in ".svg"; then the suffix decides.
std::string guess_content_type(std::string_view bytes, std::string_view path);

}  // namespace tavro::bridge
