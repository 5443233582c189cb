/*
 * Builds a 256-entry table at compile time, with one bit per encode set for each byte. Encoding
 * tests the chosen set's bit for each byte and copies the bytes between matches in runs. Decoding
 * turns each well-formed %XX back into its byte.
 */
#include "support/percent_encode.h"

#include <array>

namespace tavro::support {
namespace {

// The bit index is the enumerator's value, so all seven sets fit in one uint8_t.
constexpr uint8_t bit(EncodeSet s) { return uint8_t(1u << static_cast<unsigned>(s)); }

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  auto add = [&](EncodeSet s, std::string_view chars) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= bit(s);
  };
  // Controls below 0x20, 0x7F and every non-ASCII byte belong to every set, C0Control included.
  for (unsigned b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) {
      for (unsigned s = 0; s <= static_cast<unsigned>(EncodeSet::Component); ++s)
        t[b] |= uint8_t(1u << s);
    }
  }
  add(EncodeSet::Fragment, " \"<>`");
  const std::string_view query = " \"#<>";
  add(EncodeSet::Query, query);
  add(EncodeSet::SpecialQuery, query);
  add(EncodeSet::SpecialQuery, "'");
  const std::string_view path = "?^`{}";
  // Path, Userinfo and Component each take Query's and Path's characters; the two larger sets then
  // add their own below.
  for (EncodeSet s : {EncodeSet::Path, EncodeSet::Userinfo, EncodeSet::Component}) {
    add(s, query);
    add(s, path);
  }
  const std::string_view userinfo = "/:;=@[\\]|";
  add(EncodeSet::Userinfo, userinfo);
  add(EncodeSet::Component, userinfo);
  add(EncodeSet::Component, "$%&+,");
  return t;
}

constexpr std::array<uint8_t, 256> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(EncodeSet set, unsigned char byte) { return kTable[byte] & bit(set); }

void percent_encode_append(std::string& out, std::string_view in, EncodeSet set) {
  const uint8_t mask = bit(set);
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (!(kTable[b] & mask)) continue;
    out.append(in.data() + run, i - run);
    // For byte 0x20 this writes '%', kHex[2] and kHex[0], giving "%20".
    const char enc[3] = {'%', kHex[b >> 4], kHex[b & 15]};
    out.append(enc, 3);
    run = i + 1;
  }
  // Copies the tail after the last encoded byte; when nothing needed encoding this is the whole
  // input.
  out.append(in.data() + run, in.size() - run);
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // A "%" in the last two positions, or before non-hex characters, is copied as it is: "%4" at
    // the end stays "%4".
    if (in[i] == '%' && i + 2 < in.size() && is_hex_digit(in[i + 1]) && is_hex_digit(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

}  // namespace tavro::support
