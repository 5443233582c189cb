// MIME types of built-in assets: the signature sniffer, the suffix table and how the
// two combine.
#include <gtest/gtest.h>

#include "bridge/assets/mime_sniff.h"

namespace tavro::bridge {
namespace {

using namespace std::string_literals;

// The sniffer skips leading space, tab, LF, CR and form feed, then matches a tag name in any case
// that must be followed by a space or '>'. Other bytes before the tag, a missing terminator or an
// unlisted tag give nothing.
TEST(SniffMimeType, HtmlPatterns) {
  struct Case {
    // A std::string rather than a C string, so the bytes may hold NUL.
    std::string bytes;
    // nullopt means no pattern matched, which is distinct from any type string.
    std::optional<std::string> type;
  } cases[] = {
      {"<!DOCTYPE html>", "text/html"},
      {"<!doctype HTML>", "text/html"},
      {"<!DOCTYPE html lang=ru>", "text/html"},
      {"<html>", "text/html"},
      {"<HEAD>", "text/html"},
      {"<script>", "text/html"},
      {"<iframe ", "text/html"},
      {"<h1>", "text/html"},
      {"<div>", "text/html"},
      {"<font>", "text/html"},
      {"<table>", "text/html"},
      {"<a href=x>", "text/html"},
      {"<style>", "text/html"},
      {"<title>", "text/html"},
      {"<b>", "text/html"},
      {"<body>", "text/html"},
      {"<br>", "text/html"},
      {"<p>", "text/html"},
      {"<!-- note -->", "text/html"},
      // Leading whitespace of the five kinds is passed over.
      {" \t\n\r\f<p>", "text/html"},
      // A space or ">" must end the tag; other bytes do not.
      {"<html\n", std::nullopt},
      {"<html/>", std::nullopt},
      {"<!---->", std::nullopt},
      {"<head", std::nullopt},
      {"<bdi>", std::nullopt},
      {"<h2>", std::nullopt},
      {"<abbr>", std::nullopt},
      {"<pre>", std::nullopt},
      {"<svg>", std::nullopt},
      // Other whitespace and text before the tag stop the match.
      {"\v<p>", std::nullopt},
      {"\xC2\xA0<p>", std::nullopt},
      {"x<p>", std::nullopt},
      {"\xEF\xBB\xBF<html>", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"plain words", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_mime_type(c.bytes), c.type) << '"' << c.bytes << '"';
}

// Binary signatures are matched at offset zero with no whitespace skipped. A prefix shorter than
// its signature, an unknown version such as GIF88a, or an unknown RIFF form type at offset 8 gives
// nothing, and JSON or CSS text has no signature.
TEST(SniffMimeType, FileSignatures) {
  struct Case {
    std::string bytes;
    // The s suffix makes each literal a std::string of its full length, so embedded NUL bytes are
    // kept instead of ending the text.
    std::optional<std::string> type;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"\x89PNG\r\n"s, std::nullopt},  // too short for the signature
      {"GIF89a\x01\0"s, "image/gif"},
      {"GIF87a"s, "image/gif"},
      {"GIF88a"s, std::nullopt},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"BM\x36\x00"s, "image/bmp"},
      {"\0\0\x01\0\x01\0"s, "image/x-icon"},
      {"RIFF\x24\x08\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\x08\0\0WAVEfmt "s, "audio/wave"},
      {"RIFF\x24\x08\0\0" "AVI LIST"s, "video/avi"},
      {"RIFF\x24\x08\0\0WEBM"s, std::nullopt},
      {"OggS\0\x02"s, "application/ogg"},
      {"ID3\x03"s, "audio/mpeg"},
      {"wOF2\0\x01"s, "font/woff2"},
      {"wOFF\0\x01"s, "font/woff"},
      {"\x1F\x8B\x08\0"s, "application/x-gzip"},
      {"PK\x03\x04\x14\0"s, "application/zip"},
      {"%PDF-1.7"s, "application/pdf"},
      {" %PDF-1.7"s, std::nullopt},  // only markup patterns skip whitespace
      {"\n<?xml version=\"1.0\"?>"s, "text/xml"},
      {"{\"a\":1}"s, std::nullopt},
      {"body { color: red }"s, std::nullopt},
  };
  // PrintToString renders non-printable bytes readably in the failure message.
  for (const auto& c : cases) EXPECT_EQ(sniff_mime_type(c.bytes), c.type) << testing::PrintToString(c.bytes);
}

// 1439 spaces plus the six bytes of "<html>" make 1445 bytes and still match; with 1440 spaces the
// closing '>' falls past the part the sniffer reads.
TEST(SniffMimeType, LooksOnlyAtTheResourceHeader) {
  EXPECT_EQ(sniff_mime_type(std::string(1439, ' ') + "<html>"), "text/html");
  EXPECT_EQ(sniff_mime_type(std::string(1440, ' ') + "<html>"), std::nullopt);
}

// mime_for_suffix takes the text after the last dot, or the whole path when there is no dot, and
// looks it up with case. Anything not in its table falls back to text/html, including an empty
// suffix and png.
TEST(MimeForSuffix, Table) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"app.js", "text/javascript"},
      {"app.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"logo.svg", "image/svg+xml"},
      {"notes.txt", "text/plain"},
      // Only the text after the last dot counts, compared with case.
      {"archive.tar.css", "text/css"},
      {"a.CSS", "text/html"},
      {"a.png", "text/html"},
      {"a.", "text/html"},
      {"settings", "text/html"},
      {"css", "text/css"},  // no dot: the whole path is the suffix
      {"dir.js/file", "text/html"},
      {"", "text/html"},
  };
  // "dir.js/file" gives text/html because the dot search does not stop at a slash, leaving
  // "js/file" as the suffix.
  for (const auto& c : cases) EXPECT_EQ(mime_for_suffix(c.path), c.type) << c.path;
}

// guess_content_type returns the sniffed type when the bytes match a pattern and the suffix type
// otherwise. The exception is a path ending in ".svg", which is always image/svg+xml, even over
// HTML or PNG bytes.
TEST(GuessContentType, SignatureFirstExceptForSvgPaths) {
  // The doctype makes these bytes sniff as text/html, which wins over the .js and .css suffixes.
  const std::string page = "<!DOCTYPE html>\n<html lang=\"ru\">";
  // Sixteen bytes built with the s suffix so the NUL bytes survive.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
  struct Case {
    std::string bytes;
    const char* path;
    const char* type;
  } cases[] = {
      {page, "index.html", "text/html"},
      {page, "settings", "text/html"},
      {page, "app.js", "text/html"},
      {page, "style.css", "text/html"},
      {page, "logo.svg", "image/svg+xml"},
      {png, "logo.svg", "image/svg+xml"},
      {png, "icon.css", "image/png"},
      {"body{}", "style.css", "text/css"},
      {"<?xml version=\"1.0\"?><svg/>", "logo.svg", "image/svg+xml"},
      {"<?xml version=\"1.0\"?><svg/>", "logo", "text/xml"},
      {"", "data.json", "application/json"},
  };
  // Empty bytes sniff to nothing, so the ".json" suffix decides.
  for (const auto& c : cases)
    EXPECT_EQ(guess_content_type(c.bytes, c.path), c.type) << c.path << " " << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace tavro::bridge
