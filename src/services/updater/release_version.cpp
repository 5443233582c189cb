/*
 * Helpers for semantic versions from manifests: leading v's stripped before parsing, a comparison
 * deciding what counts as an update, and percent-encoding for URLs.
 */
#include "services/updater/release_version.h"

namespace tavro::services::updater {

std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

Result<support::SemanticVersion> parse_release_version(std::string_view text) {
  return support::SemanticVersion::parse(strip_leading_v(text));
}

bool is_newer_release(const support::SemanticVersion& current, const support::SemanticVersion& announced,
                      bool allow_downgrades) {
  // With downgrades allowed any different version counts, older ones included.
  if (allow_downgrades) return announced != current;
  return announced > current;
}

std::string encode_version_for_url(const support::SemanticVersion& version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : version.to_string()) {
    // Only these bytes are encoded: 1.0.0+build becomes 1.0.0%2Bbuild, with c >> 4 and c & 15
    // giving the two hex digits.
    if (c < 0x20 || c == '+' || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace tavro::services::updater
