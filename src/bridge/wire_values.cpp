/*
 * Checks header texts and parses callback ids byte by byte, without locale rules or library number
 * parsing.
 */
#include "bridge/wire_values.h"

#include <cstring>

namespace tavro::bridge {

bool is_visible_ascii(std::string_view text) {
  for (char c : text) {
    auto u = uint8_t(c);
    // Tab (9) is the only control byte let through; 127 and every byte above it are refused.
    if (u != '\t' && (u < 32 || u > 126)) return false;
  }
  return true;
}

bool is_header_name(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    auto u = uint8_t(c);
    bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    // strchr also matches the string's terminating NUL, so a NUL byte has to be refused
    // explicitly.
    if (!alnum && (c == '\0' || !std::strchr("!#$%&'*+-.^_`|~", c))) return false;
  }
  return true;
}

std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
    // The check runs after each digit in 64 bits, so 4294967295 passes and 4294967296 fails
    // without wrapping. Leading zeros are accepted.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return uint32_t(value);
}

}  // namespace tavro::bridge
