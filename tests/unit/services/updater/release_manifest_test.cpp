/*
 * Checks the updater's release-manifest reader and the helpers around it against tables of inputs:
 * which manifest JSON is read or refused and with what text, how an artifact is chosen from a
 * platforms object or a flat manifest, sorted-key writing of raw JSON, version comparison and URL
 * encoding, endpoint placeholder expansion, RFC 3339 round trips, and header checks with merge and
 * append. Each row goes through the function under test, and the row itself is streamed into the
 * failure message so a failing row names itself. The tests share no state.
 */
#include "services/updater/release_manifest.h"

#include <gtest/gtest.h>

#include "services/updater/release_date.h"
#include "services/updater/release_version.h"
#include "services/updater/request_headers.h"
#include "services/updater/update_check.h"

namespace tavro::services::updater {
namespace {

// Dereferences the parse result without checking it, so every caller must pass a valid version
// text; each literal given to it in this file is one.
support::SemanticVersion v(const char* text) { return *support::SemanticVersion::parse(text); }

TEST(ReleaseManifest, ReadsBothFormsAndRefusesEachMalformedOne) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: read
  };
  // The first three rows are the accepted shapes: a version field, a name field in its place, or a
  // url and signature per platform under platforms. Version and name together count as one field
  // given twice. A flat manifest missing url or signature is refused with a different text than a
  // platform entry missing the same field. An impossible calendar day, or a version that is not a
  // string, is reported with the field it came from.
  const Case cases[] = {
      {R"({"version":"1.0.4","url":"https://d.example/a","signature":"s"})", nullptr},
      {R"({"name":"v1.0.4","url":"https://d.example/a","signature":"s"})", nullptr},
      {R"({"version":"1.0.4","platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"s"}}})", nullptr},
      {R"({"version":"1.0.4","name":"1.0.4","url":"https://d.example/a","signature":"s"})", "duplicate field `version`"},
      {R"({"url":"https://d.example/a","signature":"s"})", "missing field `version`"},
      {R"({"version":"1.0.4","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.4","url":"https://d.example/a"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.4","platforms":{"x":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.0.4","platforms":{"x":{"url":"https://d.example/a"}}})", "missing field `signature`"},
      {R"({"version":"1.0.4","pub_date":"2026-02-30T00:00:00Z","url":"https://d.example/a","signature":"s"})",
       "invalid value for `pub_date`: invalid day of the month"},
      {R"({"version":4,"url":"https://d.example/a","signature":"s"})",
       "invalid type for `version`: expected a string, found the number 4"},
  };
  for (const auto& c : cases) {
    auto m = read_release_manifest(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(m) << c.json;
      EXPECT_EQ(m.error(), c.error) << c.json;
    } else {
      // gtest evaluates the streamed message only when the expectation fails, so m.error() is read
      // only when m really holds an error.
      EXPECT_TRUE(m) << c.json << ": " << m.error();
    }
  }
  // Not a version at all: the version parser's own words, whatever they are.
  EXPECT_FALSE(read_release_manifest(Json::parse(R"({"version":"one","url":"https://d.example/a","signature":"s"})")));
}

TEST(ReleaseManifest, LeadingVsAreDroppedAndARepeatedKeyKeepsItsLastValue) {
  // The key version appears twice; the reader is expected to keep the later vv1.0.4 instead of
  // reporting a duplicate, then strip both leading v characters, leaving 1.0.4.
  auto m = read_release_manifest(
      Json::parse(R"({"version":"0.1.0","version":"vv1.0.4","url":"https://d.example/a","signature":"s"})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version.to_string(), "1.0.4");
}

TEST(ReleaseManifest, ArtifactChoiceFollowsTargetThenFallbackKeys) {
  auto platform_form = *read_release_manifest(Json::parse(R"({"version":"1.0.4","platforms":{
      "linux-x86_64":{"url":"https://d.example/plain","signature":"p"},
      "linux-x86_64-appimage":{"url":"https://d.example/appimage","signature":"a"},
      "darwin-aarch64":{"url":"https://d.example/mac","signature":"m"}}})"));
  auto only_generic = *read_release_manifest(Json::parse(
      R"({"version":"1.0.4","platforms":{"linux-x86_64":{"url":"https://d.example/plain","signature":"p"}}})"));
  auto no_linux = *read_release_manifest(Json::parse(
      R"({"version":"1.0.4","platforms":{"darwin-aarch64":{"url":"https://d.example/mac","signature":"m"}}})"));
  auto flat = *read_release_manifest(Json::parse(R"({"version":"1.0.4","url":"https://d.example/flat","signature":"f"})"));

  struct Case {
    const ReleaseManifest* manifest;
    std::optional<std::string> target;
    BundleKind kind;
    const char* url_or_error;
  };
  // With no target and an AppImage bundle, linux-x86_64-appimage is tried before linux-x86_64, as
  // the error row for no_linux lists. Deb and None resolve to the plain key here, and the None
  // error row shows a fallback list holding linux-x86_64 alone. An explicit target is the only key
  // looked up, so linux fails although linux-x86_64 exists. A flat manifest has no platforms
  // object and yields its single url whatever the target.
  const Case cases[] = {
      {&platform_form, std::nullopt, BundleKind::AppImage, "https://d.example/appimage"},
      {&platform_form, std::nullopt, BundleKind::Deb, "https://d.example/plain"},
      {&platform_form, std::nullopt, BundleKind::None, "https://d.example/plain"},
      {&only_generic, std::nullopt, BundleKind::AppImage, "https://d.example/plain"},
      {&platform_form, "darwin-aarch64", BundleKind::AppImage, "https://d.example/mac"},
      {&platform_form, "linux", BundleKind::AppImage,
       "the platform `linux` was not found in the response `platforms` object"},
      {&no_linux, std::nullopt, BundleKind::AppImage,
       "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {&no_linux, std::nullopt, BundleKind::None,
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {&flat, std::nullopt, BundleKind::AppImage, "https://d.example/flat"},
      {&flat, "anything", BundleKind::AppImage, "https://d.example/flat"},
  };
  for (const auto& c : cases) {
    auto artifact = resolve_update_artifact(*c.manifest, c.target, c.kind);
    // Either the URL or the error text is compared to the same column, so one expectation covers
    // both success and refusal rows.
    EXPECT_EQ(artifact ? artifact->url.href() : artifact.error(), c.url_or_error) << c.target.value_or("(no target)");
  }
}

TEST(ReleaseManifest, RawJsonIsWrittenWithSortedKeysAtEveryDepth) {
  Json raw = Json::parse(R"({"version":"1","b":{"z":1,"a":[{"y":2,"x":1}]},"B":0,"a":null})");
  // Keys sort by byte value, so uppercase B comes before lowercase a. Arrays keep their element
  // order, while objects nested inside them are sorted too.
  EXPECT_EQ(with_sorted_keys(raw).dump(), R"({"B":0,"a":null,"b":{"a":[{"x":1,"y":2}],"z":1},"version":"1"})");
}

TEST(ReleaseVersion, UpdateIsDueOnlyForAGreaterVersionUnlessDowngradesAreAllowed) {
  struct Case {
    const char* current;
    const char* announced;
    bool due;
    bool due_with_downgrades;
  };
  // Without downgrades only a strictly greater version is due. A prerelease ranks below its
  // release, and numeric parts compare as numbers: alpha.2 before alpha.10, 1.9.0 before 1.10.0.
  // Build metadata after + is expected to make 1.0.3+1 newer than 1.0.3. Allowing downgrades makes
  // any different version due, but an equal one still is not.
  const Case cases[] = {
      {"1.0.3", "1.0.4", true, true},
      {"1.0.3", "1.0.3", false, false},
      {"1.0.3", "1.0.2", false, true},
      {"1.0.3", "1.0.3-beta", false, true},
      {"1.0.3-beta", "1.0.3", true, true},
      {"1.0.3", "1.0.3+1", true, true},
      {"1.0.3+1", "1.0.3", false, true},
      {"1.0.3-alpha.2", "1.0.3-alpha.10", true, true},
      {"1.9.0", "1.10.0", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_release(v(c.current), v(c.announced)), c.due) << c.current << " -> " << c.announced;
    EXPECT_EQ(is_newer_release(v(c.current), v(c.announced), true), c.due_with_downgrades)
        << c.current << " -> " << c.announced;
  }
}

TEST(ReleaseVersion, EndpointPlaceholdersAreFilledInBothSpellings) {
  EXPECT_EQ(encode_version_for_url(v("1.0.3")), "1.0.3");
  // The + of build metadata is percent-encoded as %2B so that it survives inside a URL.
  EXPECT_EQ(encode_version_for_url(v("1.0.3+7")), "1.0.3%2B7");
  struct Case {
    const char* endpoint;
    const char* expanded;
  };
  const Case cases[] = {
      {"https://u.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
       "https://u.example/linux/x86_64/1.0.3%2B7?b=appimage"},
      {"https://u.example/latest.json", "https://u.example/latest.json"},
      {"https://u.example/{{target}}-{{target}}.json", "https://u.example/linux-linux.json"},
  };
  for (const auto& c : cases) {
    // The version is passed already encoded and is inserted verbatim. A placeholder may repeat and
    // each occurrence is replaced, while a URL with none comes back unchanged.
    auto url = expand_endpoint_url(*support::Url::parse(c.endpoint), "1.0.3%2B7", "linux", "x86_64", "appimage");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), c.expanded);
  }
}

TEST(ReleaseDate, ParsesRfc3339AndWritesItBackNormalised) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  // Accepted input is normalised: lowercase t and z become uppercase, a space separator becomes T,
  // a zero offset is written as Z, trailing zeros of a fraction are dropped and an all-zero
  // fraction disappears, and a fraction beyond nine digits is cut to nine. Refused rows: a day the
  // month lacks in a non-leap year, hour 24, no offset, a date alone, trailing whitespace, and
  // month 13.
  const Case cases[] = {
      {"2026-12-16T10:00:00Z", "2026-12-16T10:00:00Z"},
      {"2026-12-16t10:00:00z", "2026-12-16T10:00:00Z"},
      {"2026-12-16 10:00:00+00:00", "2026-12-16T10:00:00Z"},
      {"2026-12-16T10:00:00.500000Z", "2026-12-16T10:00:00.5Z"},
      {"2026-12-16T10:00:00.000Z", "2026-12-16T10:00:00Z"},
      {"2026-12-16T10:00:00.123456789123+03:30", "2026-12-16T10:00:00.123456789+03:30"},
      {"2024-02-29T23:59:59-08:00", "2024-02-29T23:59:59-08:00"},
      {"2025-02-29T00:00:00Z", nullptr},
      {"2026-12-16T24:00:00Z", nullptr},
      {"2026-12-16T10:00:00", nullptr},
      {"2026-12-16", nullptr},
      {"2026-12-16T10:00:00Z ", nullptr},
      {"2026-13-01T00:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    auto d = parse_rfc3339(c.in);
    if (!c.out) {
      EXPECT_FALSE(d) << c.in;
      continue;
    }
    ASSERT_TRUE(d) << c.in << ": " << d.error();
    // The formatter's result is dereferenced, so formatting a date that parsed is expected never
    // to fail.
    EXPECT_EQ(*format_rfc3339(*d), c.out);
  }
}

TEST(RequestHeaders, NamesAndValuesAreCheckedAndTheCheckMergesByName) {
  struct Case {
    HeaderPairs pairs;
    const char* error;
  };
  // A tab inside a value is allowed, while a line feed, a NUL byte and DEL are not; non-ASCII
  // UTF-8 bytes pass. An empty name or one with a space is refused. merge_headers and
  // append_headers must reach the same verdict on every row.
  const Case cases[] = {
      {{{"X-Ok", "a\tb"}}, nullptr},
      {{{"Bad Name", "v"}}, "invalid HTTP header name"},
      {{{"", "v"}}, "invalid HTTP header name"},
      {{{"X-A", "line\nbreak"}}, "failed to parse header value"},
      {{{"X-A", std::string("nul\0", 4)}}, "failed to parse header value"},
      {{{"X-A", "del\x7f"}}, "failed to parse header value"},
      {{{"X-A", "caf\xc3\xa9"}}, nullptr},
  };
  for (const auto& c : cases) {
    auto merged = merge_headers(c.pairs);
    auto appended = append_headers(c.pairs);
    // Success becomes an empty string, so one comparison checks both acceptance and the exact
    // refusal text.
    EXPECT_EQ(merged ? "" : merged.error(), c.error ? c.error : "");
    EXPECT_EQ(appended ? "" : appended.error(), c.error ? c.error : "");
  }

  // Names compare case-insensitively when merging: x-token replaces the value of X-Token, leaving
  // two entries with the first holding two.
  auto merged = *merge_headers({{"X-Token", "one"}, {"x-token", "two"}, {"Accept", "text/plain"}});
  ASSERT_EQ(merged.entries().size(), 2u);
  EXPECT_EQ(merged.entries()[0].second, "two");
  // Accept is added only when no header of that name exists, matched case-insensitively, so the
  // existing text/plain is kept and the count stays at two.
  auto with_accept = with_default_accept(merged, "application/json");
  EXPECT_EQ(*with_accept.get("accept"), "text/plain");
  EXPECT_EQ(with_accept.entries().size(), 2u);
  // On an empty set the default is added.
  EXPECT_EQ(*with_default_accept({}, "application/json").get("Accept"), "application/json");

  // Appending keeps both same-named entries instead of replacing one.
  auto appended = *append_headers({{"X-Token", "one"}, {"x-token", "two"}});
  EXPECT_EQ(appended.entries().size(), 2u);
}

}  // namespace
}  // namespace tavro::services::updater
