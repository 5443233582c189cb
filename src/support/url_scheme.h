/*
 * Tells whether a URL scheme is one of six special schemes and gives its default port; comparison
 * is exact, so "HTTP" is not special, and "file" is special with no port.
 */
#pragma once
// The special schemes of URLs and their default ports.
#include <string_view>

namespace tavro::support {

struct SchemeInfo {
  bool special = false;
  int default_port = -1;  // -1: none
};

inline SchemeInfo scheme_info(std::string_view scheme) {
  // Anything unmatched falls through to {false, -1}.
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return {true, 80};
      break;
    case 3:
      if (scheme == "ftp") return {true, 21};
      if (scheme == "wss") return {true, 443};
      break;
    case 4:
      if (scheme == "http") return {true, 80};
      if (scheme == "file") return {true, -1};
      break;
    case 5:
      if (scheme == "https") return {true, 443};
      break;
  }
  return {};
}

}  // namespace tavro::support
