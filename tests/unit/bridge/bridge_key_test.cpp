#include "bridge/bridge_key.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace tavro::bridge {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(Z85, EncodesTheExtremesOfAGroup) {
  const uint8_t zeros[] = {0, 0, 0, 0};
  const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zeros), "00000");
  EXPECT_EQ(z85_encode(ones), "%nSc0");  // 2^32-1 in base 85 with this alphabet
}

// A scripted random source: each step either returns bytes or fails with an errno.
struct Step {
  ssize_t result;  // > 0: that many bytes of `fill`; <= 0: returned as is with `err`
  int err = 0;
};

RandomRead scripted(std::deque<Step>& steps, uint8_t fill, int* calls) {
  return [&steps, fill, calls](uint8_t* buffer, size_t length) -> ssize_t {
    ++*calls;
    if (steps.empty()) {
      errno = EIO;
      return -1;
    }
    Step step = steps.front();
    steps.pop_front();
    if (step.result <= 0) {
      errno = step.err;
      return step.result;
    }
    size_t n = std::min(size_t(step.result), length);
    std::memset(buffer, fill, n);
    return ssize_t(n);
  };
}

TEST(FillRandom, ContinuesShortReadsAndRetriesInterruptions) {
  struct Case {
    const char* name;
    std::deque<Step> primary;
    std::deque<Step> fallback;
    bool ok;
    uint8_t expected_fill;  // which source's bytes end up in the buffer
    int primary_calls, fallback_calls;
  };
  std::vector<Case> cases = {
      {"one full read", {{16}}, {}, true, 0xAA, 1, 0},
      {"short reads add up", {{5}, {5}, {6}}, {}, true, 0xAA, 3, 0},
      {"interrupted call retried", {{-1, EINTR}, {-1, EINTR}, {16}}, {}, true, 0xAA, 3, 0},
      {"missing call uses the file", {{-1, ENOSYS}}, {{10}, {-1, EINTR}, {6}}, true, 0xBB, 1, 3},
      {"other error fails without the file", {{-1, EPERM}}, {{16}}, false, 0, 1, 0},
      {"file error fails", {{-1, ENOSYS}}, {{-1, EACCES}}, false, 0, 1, 1},
      {"end of data fails", {{-1, ENOSYS}}, {{4}, {0}}, false, 0, 1, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int primary_calls = 0, fallback_calls = 0;
    std::vector<uint8_t> out(16, 0);
    Status status = fill_random(out, scripted(c.primary, 0xAA, &primary_calls),
                                scripted(c.fallback, 0xBB, &fallback_calls));
    EXPECT_EQ(status.ok(), c.ok) << status.error();
    if (c.ok) {
      EXPECT_EQ(out, std::vector<uint8_t>(16, c.expected_fill));
    } else {
      EXPECT_NE(status.error().find("random"), std::string::npos) << status.error();
    }
    EXPECT_EQ(primary_calls, c.primary_calls);
    EXPECT_EQ(fallback_calls, c.fallback_calls);
  }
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

TEST(BridgeKey, MatchesOnlyTheExactText) {
  BridgeKey key("abcdefghij0123456789");
  EXPECT_TRUE(key.matches("abcdefghij0123456789"));
  for (std::string other : {"", "abcdefghij012345678", "abcdefghij01234567890", "Abcdefghij0123456789",
                            "abcdefghij0123456788"})
    EXPECT_FALSE(key.matches(other)) << other;
}

}  // namespace
}  // namespace tavro::bridge
