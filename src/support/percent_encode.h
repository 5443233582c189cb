#pragma once
// Percent-encoding of UTF-8 text by the encode sets URLs use, and decoding.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::support {

// Each set contains the one before it in the list, except SpecialQuery, which is
// Query plus "'", and Path, which builds on Query.
enum class EncodeSet : uint8_t {
  C0Control,     // C0 controls and everything above "~"
  Fragment,      // + space " < > `
  Query,         // C0Control + space " # < >
  SpecialQuery,  // Query + '
  Path,          // Query + ? ^ ` { }
  Userinfo,      // Path + / : ; = @ [ \ ] |
  Component,     // Userinfo + $ % & + ,
};

bool in_encode_set(EncodeSet set, unsigned char byte);

// Appends `in` to `out`, each byte of the set written as "%XX" (upper-case hex).
void percent_encode_append(std::string& out, std::string_view in, EncodeSet set);

// "%XX" with two hex digits becomes the byte; any other "%" stays as it is.
std::string percent_decode(std::string_view in);

inline bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace tavro::support
