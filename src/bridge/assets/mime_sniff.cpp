/*
 * Picks a Content-Type for an asset. Sniffing looks at the first 1445 bytes: it tries the HTML tag
 * list first, then the ordered binary signatures, each a byte pattern compared under a mask, and
 * the first hit wins. When nothing matches, or the path ends in ".svg", the suffix table decides,
 * with "text/html" as the fallback.
 */
#include "bridge/assets/mime_sniff.h"

#include <algorithm>
#include <iterator>

namespace tavro::bridge {
namespace {

// How many leading bytes the sniffer looks at.
constexpr size_t kResourceHeader = 1445;

struct Signature {
  std::string_view pattern;
  // A 0x00 mask byte makes that position a wildcard, as for the four size bytes after "RIFF".
  std::string_view mask;  // same length as pattern; 0xFF compares a byte exactly
  bool skip_whitespace;   // leading tab, LF, FF, CR and space are passed over first
  std::string_view type;
};

bool is_whitespace(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

bool matches(std::string_view input, const Signature& sig) {
  size_t s = 0;
  if (sig.skip_whitespace)
    while (s < input.size() && is_whitespace(static_cast<unsigned char>(input[s]))) ++s;
  // s never passes input.size(), so the subtraction cannot wrap; input too short for the pattern
  // fails.
  if (input.size() - s < sig.pattern.size()) return false;
  for (size_t p = 0; p < sig.pattern.size(); ++p) {
    // Example: for WebP, the four size bytes after "RIFF" are masked to zero and always equal the
    // pattern's zeros, so any size matches.
    auto masked = static_cast<unsigned char>(input[s + p]) & static_cast<unsigned char>(sig.mask[p]);
    if (masked != static_cast<unsigned char>(sig.pattern[p])) return false;
  }
  return true;
}

// Compared without ASCII case; a space or ">" must follow.
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",  "<BR",  "<P",  "<!--",
};

// Unlike signatures, HTML matching always skips leading whitespace first.
bool matches_html(std::string_view input) {
  size_t s = 0;
  while (s < input.size() && is_whitespace(static_cast<unsigned char>(input[s]))) ++s;
  std::string_view rest = input.substr(s);
  for (std::string_view tag : kHtmlTags) {
    // One byte past the tag is needed for the terminator; "<P>" is long enough for "<P".
    if (rest.size() < tag.size() + 1) continue;
    bool same = true;
    for (size_t i = 0; i < tag.size() && same; ++i) {
      char c = rest[i];
      // Only the input is upper-cased, because the tags are stored in upper case; "<html>" matches
      // "<HTML" followed by '>'.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == tag[i];
    }
    char end = rest[tag.size()];
    // "<pre>" fails "<P" because 'R' follows, then falls through to the remaining tags.
    if (same && (end == ' ' || end == '>')) return true;
  }
  return false;
}

using namespace std::string_view_literals;

constexpr std::string_view kFF4 = "\xFF\xFF\xFF\xFF"sv;
constexpr std::string_view kRiffMask = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv;

// Checked in order after the HTML patterns; the first match wins.
constexpr Signature kSignatures[] = {
    {"<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, true, "text/xml"},
    {"%PDF-"sv, "\xFF\xFF\xFF\xFF\xFF"sv, false, "application/pdf"},
    {"%!PS-Adobe-"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "application/postscript"},
    {"\x00\x00\x01\x00"sv, kFF4, false, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, kFF4, false, "image/x-icon"},
    {"BM"sv, "\xFF\xFF"sv, false, "image/bmp"},
    {"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/gif"},
    {"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false,
     "image/webp"},
    {"\x89PNG\r\n\x1A\n"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/png"},
    {"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, false, "image/jpeg"},
    {".snd"sv, kFF4, false, "audio/basic"},
    {"FORM\x00\x00\x00\x00" "AIFF"sv, kRiffMask, false, "audio/aiff"},
    {"ID3"sv, "\xFF\xFF\xFF"sv, false, "audio/mpeg"},
    {"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, false, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "audio/midi"},
    {"RIFF\x00\x00\x00\x00" "AVI "sv, kRiffMask, false, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, kRiffMask, false, "audio/wave"},
    {"\x00\x01\x00\x00"sv, kFF4, false, "font/ttf"},
    {"OTTO"sv, kFF4, false, "font/otf"},
    {"ttcf"sv, kFF4, false, "font/collection"},
    {"wOFF"sv, kFF4, false, "font/woff"},
    {"wOF2"sv, kFF4, false, "font/woff2"},
    {"\x1F\x8B\x08"sv, "\xFF\xFF\xFF"sv, false, "application/x-gzip"},
    {"PK\x03\x04"sv, kFF4, false, "application/zip"},
    {"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "application/x-rar-compressed"},
};
// matches() indexes pattern and mask with the same position, so their lengths must agree; this is
// checked at compile time.
static_assert(std::all_of(std::begin(kSignatures), std::end(kSignatures),
                          [](const Signature& s) { return s.pattern.size() == s.mask.size(); }));

struct Suffix {
  std::string_view suffix;
  std::string_view type;
};

constexpr Suffix kSuffixes[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

std::optional<std::string> sniff_mime_type(std::string_view bytes) {
  // substr clamps to the input's length, so a short input is simply used whole.
  std::string_view header = bytes.substr(0, kResourceHeader);
  if (matches_html(header)) return "text/html";
  for (const auto& sig : kSignatures)
    if (matches(header, sig)) return std::string(sig.type);
  return std::nullopt;
}

std::string mime_for_suffix(std::string_view path) {
  size_t dot = path.rfind('.');
  // The comparison is case-sensitive. "/dir.v2/file" yields the suffix "v2/file" and "A.CSS"
  // yields "CSS"; both are unknown, so both get text/html.
  std::string_view suffix = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& entry : kSuffixes)
    if (entry.suffix == suffix) return std::string(entry.type);
  return "text/html";
}

std::string guess_content_type(std::string_view bytes, std::string_view path) {
  // An SVG file that begins with "<?xml" would otherwise sniff as text/xml; skipping the sniffer
  // lets the suffix table give image/svg+xml.
  if (!path.ends_with(".svg")) {
    // The sniffer has no plain-text answer, which would leave the choice to the suffix.
    if (auto sniffed = sniff_mime_type(bytes)) return *sniffed;
  }
  return mime_for_suffix(path);
}

}  // namespace tavro::bridge
