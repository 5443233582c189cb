/*
 * Parses and serialises URL hosts. parse_host sends bracketed input to the IPv6 parser and
 * serialiser. Opaque hosts go through a forbidden-character check and C0 percent-encoding. Domains
 * are percent-decoded and passed to domain_to_ascii_into; if the result's last label looks
 * numeric, it must parse as IPv4 or the host fails.
 */
#include "support/url_host.h"

#include <algorithm>

#include "support/percent_encode.h"

namespace tavro::support {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One dotted part of an IPv4 address: decimal, "0x" hex or "0" octal. The value
// saturates above 2^32, which is enough to tell "too large" from every valid form.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x1F" is read as hex 31 and "017" as octal 15. "0x" alone is 0, since the empty remainder
  // adds no digits.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : s) {
    unsigned d;
    if (radix == 16 && is_hex_digit(c)) d = unsigned(hex_value(c));
    else if (is_digit(c) && unsigned(c - '0') < radix) d = unsigned(c - '0');
    else return std::nullopt;
    value = std::min<uint64_t>(value * radix + d, uint64_t(1) << 33);
  }
  return value;
}

bool parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
  out.clear();
  percent_encode_append(out, input, EncodeSet::C0Control);
  return true;
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // Domains also refuse every C0 control, "%" and 0x7F.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool ends_in_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;  // the lone "." had one empty part
  }
  size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  // Digits alone count even when too large, so "a.99999999999" ends in a number and then fails as
  // IPv4.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  // Otherwise the label must parse as an IPv4 part: "foo.0x1" does, and "example.com" does not.
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  // One trailing dot is dropped, so "1.2.3.4." parses; a lone "." is kept and fails as an empty
  // part.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  uint64_t numbers[4];
  size_t count = 0;
  for (size_t start = 0;;) {
    size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // A fifth part fails before it is read.
    if (count == 4) return std::nullopt;
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills whatever bytes the earlier parts leave free; with two parts it must be
  // below 2^24.
  if (numbers[count - 1] >= (uint64_t(1) << (8 * (5 - count)))) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  // Earlier parts take the top bytes in order: "0x7f.1" becomes (127 << 24) + 1, which is
  // 127.0.0.1.
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

bool parse_ipv6(std::string_view in, uint16_t (&address)[8]) {
  std::fill(std::begin(address), std::end(address), uint16_t(0));
  int piece = 0, compress = -1;
  size_t p = 0;
  const size_t n = in.size();
  auto at = [&](size_t i) { return i < n ? in[i] : '\0'; };
  // A leading ":" must begin "::". It consumes two characters and records compression at piece 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':' || p + 1 >= n) return false;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return false;
    if (in[p] == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    // Reads at most four hex digits per piece. In "12345" the fifth digit is neither "." nor ":",
    // so the parse fails below.
    while (length < 4 && p < n && is_hex_digit(in[p])) {
      value = value * 16 + unsigned(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (p < n && in[p] == '.') {
      if (length == 0) return false;
      // A "." after the digits starts an embedded IPv4 address. p rewinds so the same digits are
      // reread as decimal, and two free pieces are needed, so piece may be at most 6.
      p -= length;
      if (piece > 6) return false;
      int seen = 0;
      while (p < n) {
        int part = -1;
        if (seen > 0) {
          if (in[p] == '.' && seen < 4) ++p;
          else return false;
        }
        if (p >= n || !is_digit(in[p])) return false;
        while (p < n && is_digit(in[p])) {
          int d = in[p] - '0';
          // A part that starts with 0 may not continue, so "01" fails.
          if (part == -1) part = d;
          else if (part == 0) return false;
          else part = part * 10 + d;
          if (part > 255) return false;
          ++p;
        }
        address[piece] = uint16_t(address[piece] * 0x100 + part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return false;
      break;
    }
    if (p < n && in[p] == ':') {
      ++p;
      // A single trailing ":" fails here. "1::" passes, because its second ":" is read as the
      // compression mark on the next pass.
      if (p >= n) return false;
    } else if (p < n) {
      return false;
    }
    address[piece++] = uint16_t(value);
  }
  if (compress != -1) {
    // Moves the pieces written after "::" to the end. For "::1", piece is 2 and compress is 1, so
    // address[1] swaps into address[7].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be present.
    return false;
  }
  return true;
}

void serialize_ipv4(uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
}

void serialize_ipv6(const uint16_t (&address)[8], std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // At the start the run needs both colons; elsewhere the previous piece has already written
      // one. [1,0,0,0,0,0,0,1] gives "1::1".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 15;
      // Leading zero nibbles are dropped but the last nibble is always written, so a zero piece
      // prints as "0".
      if (d || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

bool parse_host(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    // An unclosed "[" fails here. "[]" reaches the IPv6 parser empty and fails there, with no
    // pieces.
    if (input.size() < 2 || input.back() != ']') return false;
    uint16_t address[8];
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return false;
    out.clear();
    out.push_back('[');
    serialize_ipv6(address, out);
    out.push_back(']');
    return true;
  }
  if (is_opaque) return parse_opaque_host(input, out);
  std::string decoded;
  std::string_view domain = input;
  // Input is decoded only when it holds a "%", which avoids a copy otherwise.
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  if (!domain_to_ascii_into(domain, false, out)) return false;
  if (ends_in_number(out)) {
    auto v = parse_ipv4(out);
    if (!v) return false;
    out.clear();
    serialize_ipv4(*v, out);
  }
  return true;
}

}  // namespace tavro::support
