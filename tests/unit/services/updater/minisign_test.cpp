/*
 * Tests minisign verification of update artifacts against fixture files made by the minisign tool,
 * plus the canonical Base64 decoding and the signed-version check it relies on. Fixtures reads
 * every file anew for each test and passes signatures and keys as Base64 of the whole file text,
 * the form verify_update_signature is given here. Broken inputs are built from the fixtures with
 * with_line, which rewrites one line, so each failing case differs from a verifying one in a
 * single place. Every case compares the exact error text, with an empty string standing for
 * success.
 */
#include "services/updater/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>

// Keys and signatures made with the minisign tool: key.pub signed artifact.bin as
// prehashed_version.sig (ED, "version:1.0.4" in the trusted comment) and legacy.sig (Ed,
// no version field); other.pub's key made other_key.sig.
namespace tavro::services::updater {
namespace {

std::string fixture(const char* name) {
  // A file that can't be opened gives an empty string, not an exception.
  std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/tests/fixtures/updater/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64(std::string_view text) {
  // sodium_base64_encoded_len counts the terminating NUL, so the buffer is one byte longer than
  // the text.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Fixtures {
  std::vector<uint8_t> artifact = bytes(fixture("artifact.bin"));
  std::string key = base64(fixture("key.pub"));
  std::string other_key = base64(fixture("other.pub"));
  std::string prehashed = base64(fixture("prehashed_version.sig"));
  std::string legacy = base64(fixture("legacy.sig"));
  std::string by_other_key = base64(fixture("other_key.sig"));
};

constexpr char kFailed[] = "The signature verification failed";
constexpr char kOtherKey[] = "The signature was created with a different key than the one provided";
constexpr char kInvalid[] = "Invalid encoding in minisign data";
constexpr char kUnsupported[] = "This signature algorithm is not supported by this implementation";

// The signature file with one line replaced.
std::string with_line(const std::string& file, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = file.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(file.substr(start, nl - start));
  if (start < file.size()) lines.push_back(file.substr(start));
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, SignaturesOfTheToolVerifyAndEveryTamperingIsRefused) {
  Fixtures f;
  auto tampered = f.artifact;
  // Flipping the low bit of the last byte changes the artifact by a single bit.
  tampered.back() ^= 1;
  std::string sig_file = fixture("prehashed_version.sig");
  // The new trusted comment still says version:1.0.4, so the version check passes and only the
  // signature over the comment can fail.
  std::string other_comment = with_line(sig_file, 2, "trusted comment: timestamp:1765800000\tversion:1.0.4");
  std::string legacy_file = fixture("legacy.sig");
  // Line 2 decoded, its tag changed to an unknown one and encoded again.
  std::string sig_line = sig_file.substr(sig_file.find('\n') + 1);
  sig_line = sig_line.substr(0, sig_line.find('\n'));
  std::vector<uint8_t> raw(74);
  size_t len = 0;
  // Decoding fails, and the test stops, if the line would need more than the 74 bytes of raw.
  ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), sig_line.data(), sig_line.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  raw[1] = 'X';
  std::string unknown_tag = with_line(sig_file, 1, base64(std::string(raw.begin(), raw.end())));

  struct Case {
    const char* what;
    std::vector<uint8_t> artifact;
    std::string signature;
    std::string key;
    const char* error;  // nullptr: verified
  };
  const Case cases[] = {
      {"prehashed with version", f.artifact, f.prehashed, f.key, nullptr},
      {"legacy without prehash", f.artifact, f.legacy, f.key, nullptr},
      {"tampered artifact, prehashed", tampered, f.prehashed, f.key, kFailed},
      {"tampered artifact, legacy", tampered, f.legacy, f.key, kFailed},
      {"empty artifact", {}, f.prehashed, f.key, kFailed},
      {"signature by another key", f.artifact, f.by_other_key, f.key, kOtherKey},
      {"our signature, other key", f.artifact, f.prehashed, f.other_key, kOtherKey},
      {"trusted comment changed", f.artifact, base64(other_comment), f.key, kFailed},
      {"line 3 without prefix", f.artifact, base64(with_line(sig_file, 2, "comment: x")), f.key, kInvalid},
      {"line 2 not Base64", f.artifact, base64(with_line(sig_file, 1, "RW**")), f.key, kInvalid},
      {"global signature short", f.artifact, base64(with_line(sig_file, 3, "AAAA")), f.key, kInvalid},
      {"three lines", f.artifact, base64(legacy_file.substr(0, legacy_file.rfind('\n', legacy_file.size() - 2))),
       f.key, kInvalid},
      {"unknown tag", f.artifact, base64(unknown_tag), f.key, kUnsupported},
      {"key line not Base64", f.artifact, f.prehashed, base64("comment\n!!!!\n"), kInvalid},
  };
  for (const auto& c : cases) {
    // The announced 1.0.4 matches the fixtures' signed version, and false lets legacy.sig, which
    // has no version field, through.
    Status s = verify_update_signature(c.artifact, c.signature, c.key, "1.0.4", false);
    // The ternary yields "" on success, so an expected nullptr and a success compare equal, and
    // any error text must match exactly.
    EXPECT_EQ(s ? "" : s.error(), c.error ? c.error : "") << c.what;
  }
}

TEST(Minisign, Base64MustBeCanonicalAndDecodeToUtf8) {
  EXPECT_EQ(*decode_base64_text("aGk="), "hi");
  // Each rejected string breaks one rule: missing padding, nonzero unused bits in the last
  // character, a trailing line feed, an inner space, extra padding, characters outside the
  // alphabet.
  for (const char* bad : {"aGk", "aGl=", "aGk=\n", "a Gk=", "aGk==", "!!!!"}) EXPECT_FALSE(decode_base64_text(bad)) << bad;

  std::string not_utf8 = base64("\xff\xfe");
  auto decoded = decode_base64_text(not_utf8);
  ASSERT_FALSE(decoded);
  // rfind from position 0 can only match at the start, so the error must begin with this sentence;
  // what follows it is not checked.
  EXPECT_EQ(decoded.error().rfind("The signature " + not_utf8 +
                                      " could not be decoded, please check if it is a valid base64 string. ",
                                  0),
            0u)
      << decoded.error();

  // The public-key text is named when it is the one that is not UTF-8.
  Fixtures f;
  // Here find searches anywhere, so other text may come first; the message still says "The
  // signature" although the key text is what failed.
  Status s = verify_update_signature(f.artifact, f.prehashed, not_utf8, "1.0.4", false);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("The signature " + not_utf8 + " could not be decoded"), std::string::npos);
}

TEST(Minisign, PublicKeyTextWithoutLineFeedIsTheKeyLineAlone) {
  std::string file = fixture("key.pub");
  std::string key_line = file.substr(file.find('\n') + 1);
  key_line = key_line.substr(0, key_line.find('\n'));
  Fixtures f;
  // The key line alone, with no comment line and no line feed, is still accepted as a key.
  EXPECT_TRUE(verify_update_signature(f.artifact, f.prehashed, base64(key_line), "1.0.4", false));
  // Carriage returns before the line feeds are allowed too.
  std::string crlf = file.substr(0, file.find('\n')) + "\r\n" + key_line + "\r\n";
  EXPECT_TRUE(verify_update_signature(f.artifact, f.prehashed, base64(crlf), "1.0.4", false));
}

TEST(Minisign, SignedVersionMustMatchTheAnnouncedOne) {
  constexpr char kRequired[] =
      "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
      "Re-sign and re-publish this release, or disable `requireSignedVersion`.";
  auto mismatch = [](const char* s, const char* a) {
    return std::string("The update was signed for version ") + s + " but the update endpoint announced version " + a +
           ". The endpoint response may have been tampered with to force installing a different release.";
  };
  struct Case {
    const char* comment;
    const char* announced;
    bool required;
    std::string error;
  };
  // Leading v's are dropped on both sides (one in the signed version, two in the announced), build
  // metadata is compared as text, an empty value still counts as a version, only the first version
  // field counts, and a field must begin the comment or follow a tab, so xversion is not one.
  const Case cases[] = {
      {"timestamp:1\tversion:1.0.4", "1.0.4", true, ""},
      {"version:v1.0.4\tfile:x", "1.0.4", true, ""},
      {"version:1.0.4", "vv1.0.4", true, ""},
      {"version:1.0.5", "1.0.4", false, mismatch("1.0.5", "1.0.4")},
      {"version:1.0.4+build", "1.0.4", false, mismatch("1.0.4+build", "1.0.4")},
      {"timestamp:1", "1.0.4", false, ""},
      {"timestamp:1", "1.0.4", true, kRequired},
      {"version:", "1.0.4", false, mismatch("", "1.0.4")},
      {"version:banana", "banana", false, ""},
      {"version:1.0.4\tversion:9.9.9", "1.0.4", true, ""},
      {"xversion:1.0.4", "1.0.4", true, kRequired},
  };
  for (const auto& c : cases) {
    Status s = check_signed_version(c.comment, c.announced, c.required);
    EXPECT_EQ(s ? "" : s.error(), c.error) << c.comment;
  }
  // Through the whole check: the fixture was signed for 1.0.4.
  Fixtures f;
  // Announcing 1.0.5 for a signature made for 1.0.4 must fail even with required false, and
  // legacy.sig must fail once required is true.
  Status s = verify_update_signature(f.artifact, f.prehashed, f.key, "1.0.5", false);
  EXPECT_EQ(s ? "" : s.error(), mismatch("1.0.4", "1.0.5"));
  s = verify_update_signature(f.artifact, f.legacy, f.key, "1.0.4", true);
  EXPECT_EQ(s ? "" : s.error(), kRequired);
}

}  // namespace
}  // namespace tavro::services::updater
