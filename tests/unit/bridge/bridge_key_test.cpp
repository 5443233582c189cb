/*
 * Checks the group encoder and the bridge key, which is a 20-character text drawn from the
 * 85-character alphabet, different on each call, and matched only byte for byte.
 */
#include "bridge/bridge_key.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro::bridge {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  // Eight bytes form two 4-byte groups, and each group is written as five characters, giving ten
  // characters.
  const uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(Z85, EncodesTheExtremesOfAGroup) {
  const uint8_t zeros[] = {0, 0, 0, 0};
  const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zeros), "00000");
  EXPECT_EQ(z85_encode(ones), "%nSc0");  // 2^32-1 in base 85 with this alphabet
}

TEST(BridgeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  auto first = make_bridge_key();
  auto second = make_bridge_key();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  EXPECT_EQ(first->text().size(), 20u);
  EXPECT_EQ(first->text().find_first_not_of(alphabet), std::string::npos);
  EXPECT_NE(first->text(), second->text());
}

// A difference in length, in case or in the last character fails, and so does an empty string.
TEST(BridgeKey, MatchesOnlyTheExactText) {
  BridgeKey key("abcdefghij0123456789");
  EXPECT_TRUE(key.matches("abcdefghij0123456789"));
  for (std::string other : {"", "abcdefghij012345678", "abcdefghij01234567890", "Abcdefghij0123456789",
                            "abcdefghij0123456788"})
    EXPECT_FALSE(key.matches(other)) << other;
}

}  // namespace
}  // namespace tavro::bridge
