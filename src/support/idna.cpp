// Domain to ASCII. ASCII names are only lower-cased; anything else goes through
// UTS 46 mapping, normalisation and validation.
#include <unicode/uidna.h>

#include <algorithm>

#include "support/url.h"
#include "support/url_host.h"
#include "support/utf8.h"

namespace tavro::support {
namespace {

// Errors that the lenient form does not count: hyphen placement and DNS lengths.
constexpr uint32_t kLenientIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* idna(bool be_strict) {
  static const UIDNA* lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  }();
  static const UIDNA* strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_USE_STD3_RULES,
                           &status);
  }();
  return be_strict ? strict : lenient;
}

// Code points whose mapping the current IDNA data changed after the tables of the
// system's ICU: these format characters are now ignored (mapped to nothing) and these
// letters mapped rather than refused, or (U+1E9E) mapped to "\u00DF" rather than "ss".
// They are rewritten before the conversion; 0 means dropped.
struct Remap {
  char32_t from, to;
};
constexpr Remap kRemaps[] = {
    {0x04C0, 0x04CF}, {0x180E, 0},      {0x1E9E, 0x00DF}, {0x206A, 0},      {0x206B, 0},
    {0x206C, 0},      {0x206D, 0},      {0x206E, 0},      {0x206F, 0},      {0x2132, 0x214E},
    {0x2183, 0x2184}, {0x2F868, 0x36FC}, {0x2F874, 0x5F33}, {0x2F91F, 0x43AB}, {0x2F95F, 0x7AEE},
    {0x2F9BF, 0x4D57},
};

const Remap* find_remap(char32_t c) {
  for (const Remap& r : kRemaps)
    if (r.from == c) return &r;
  return nullptr;
}

// `domain` with the remaps applied; nullopt when none applies. Needs valid UTF-8.
std::optional<std::string> apply_remaps(std::string_view domain) {
  std::string out;
  bool changed = false;
  for (size_t i = 0; i < domain.size();) {
    size_t start = i;
    const Remap* r = find_remap(next_code_point(domain, i));
    if (r) {
      changed = true;
      if (r->to) append_utf8(out, r->to);
    } else {
      out.append(domain.substr(start, i - start));
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

bool uts46_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  if (!is_valid_utf8(domain)) return false;  // would decode to U+FFFD, which is refused
  std::optional<std::string> remapped = apply_remaps(domain);
  if (remapped) domain = *remapped;
  const UIDNA* converter = idna(be_strict);
  if (!converter) return false;
  out.resize(std::max<size_t>(domain.size() * 2 + 16, 64));
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t len = uidna_nameToASCII_UTF8(converter, domain.data(), int32_t(domain.size()),
                                         out.data(), int32_t(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(size_t(len));
      continue;
    }
    if (U_FAILURE(status)) return false;
    uint32_t errors = info.errors;
    if (!be_strict) errors &= ~kLenientIgnored;
    if (errors) return false;
    out.resize(size_t(len));
    return true;
  }
  return false;
}

}  // namespace

bool domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& out) {
  if (domain.size() > INT32_MAX / 4) return false;
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && !be_strict) {
    out.assign(domain);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
  } else if (!uts46_to_ascii(domain, be_strict, out)) {
    return false;
  }
  if (be_strict) return true;
  if (out.empty()) return false;
  return std::none_of(out.begin(), out.end(), [](char c) {
    return is_forbidden_domain_code_point(static_cast<unsigned char>(c));
  });
}

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  if (!domain_to_ascii_into(domain, be_strict, out)) return std::nullopt;
  return out;
}

}  // namespace tavro::support
