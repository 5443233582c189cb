/*
 * Tests SemanticVersion: parsing, printing back to identical text, splitting into numeric parts
 * and dotted identifiers, refusing malformed text, and ordering. Ordering follows standard
 * precedence first, then uses build metadata as a tiebreak, so two versions whose metadata differs
 * never compare equal.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

namespace tavro::support {
namespace {

TEST(SemanticVersion, ParsesAndPrintsBackUnchanged) {
  // The last text is the largest unsigned 64-bit value, the most a numeric part may hold. The run
  // of hyphens shows that hyphens are allowed inside pre-release identifiers.
  const char* texts[] = {"1.0.3", "0.0.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1",
                         "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
                         "1.0.0-beta+exp.sha.5114f85", "1.0.0+001", "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
                         "18446744073709551615.0.0"};
  for (const char* text : texts) {
    auto v = SemanticVersion::parse(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
    EXPECT_EQ(v->to_string(), text);
  }
}

TEST(SemanticVersion, SplitsIntoParts) {
  auto v = SemanticVersion::parse("1.0.3");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_TRUE(v->pre_release.empty());
  EXPECT_TRUE(v->build.empty());

  auto w = SemanticVersion::parse("2.7.11-rc.1+build.5");
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(w->build, (std::vector<std::string>{"build", "5"}));
}

TEST(SemanticVersion, RefusesMalformedText) {
  // Refused: missing or extra parts, surrounding text, leading zeros in numbers and in numeric
  // pre-release identifiers, empty identifiers, characters outside letters, digits and hyphen, a
  // second '+', and one past the 64-bit limit.
  const char* texts[] = {"", "1", "1.0", "1.0.3.4", "v1.0.3", " 1.0.3", "1.0.3 ", "01.0.0",
                         "1.00.0", "1.0.03", "1.0.3-", "1.0.3+", "1.0.3-a..b", "1.0.3-01",
                         "1.0.3-a_b", "1.0.3+a+b", "1..3", "1.0.x", "-1.0.0", "a.b.c",
                         "18446744073709551616.0.0"};
  for (const char* text : texts) {
    auto v = SemanticVersion::parse(text);
    EXPECT_FALSE(v.ok()) << '"' << text << '"';
    if (!v.ok()) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

// Pre-release ranks below release. Numeric identifiers compare by value (beta.2 < beta.11) and
// rank below alphanumeric ones. Build metadata then orders 1.0.0 < 1.0.0+1 < 1.0.0+2 < 1.0.0+10 <
// 1.0.0+a, with numbers compared by value and placed before text.
TEST(SemanticVersion, OrdersByPrecedenceThenBuildMetadata) {
  // Each entry ranks strictly below the next.
  const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.0+1",      "1.0.0+2",       "1.0.0+10",         "1.0.0+a",
                             "1.0.2",        "1.0.3",         "1.0.10",           "1.2.0",
                             "1.10.0",       "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemanticVersion::parse(ascending[i]);
    auto b = SemanticVersion::parse(ascending[i + 1]);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*b, *a) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_NE(*a, *b);
  }
  auto x = SemanticVersion::parse("1.0.3-rc.1+7");
  auto y = SemanticVersion::parse("1.0.3-rc.1+7");
  ASSERT_TRUE(x.ok() && y.ok());
  EXPECT_EQ(*x, *y);
  EXPECT_EQ(*x <=> *y, std::strong_ordering::equal);
  // Leading zeros in build metadata make a different version, never an equal one.
  auto z = SemanticVersion::parse("1.0.3+01");
  auto w = SemanticVersion::parse("1.0.3+1");
  ASSERT_TRUE(z.ok() && w.ok());
  EXPECT_NE(*z <=> *w, std::strong_ordering::equal);
}

}  // namespace
}  // namespace tavro::support
