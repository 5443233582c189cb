/*
 * Tests fill_random with two scripted byte sources, a primary and a fallback. Each source fills
 * with its own marker byte, so the buffer shows which one supplied the data, and each counts the
 * calls it receives. A last test reads the real system source twice.
 */
#include "support/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace tavro::support {
namespace {

// A scripted random source: each step either returns bytes or fails with an errno.
struct Step {
  ssize_t result;  // > 0: that many bytes of `fill`; <= 0: returned as is with `err`
  int err = 0;
};

// The lambda captures steps by reference, so each call consumes the case's script. Once the script
// runs out, the source fails with EIO, so any unplanned extra call fails the case.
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
    // A step never writes more than was asked. A script of 5, 5 and 6 against a 16-byte request
    // therefore gets 16 bytes in three calls.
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
  // With a 16-byte buffer, EINTR retries the same source, and ENOSYS from the primary switches to
  // the fallback. Any other primary error, any fallback error, or a fallback read of zero bytes
  // fails. For example, "missing call uses the file" takes 1 primary call, then 10 bytes, a retry
  // and 6 bytes from the fallback.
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

TEST(SystemRandom, FillsTheBufferWithFreshBytes) {
  std::vector<uint8_t> first(32, 0), second(32, 0);
  ASSERT_TRUE(system_random(first));
  ASSERT_TRUE(system_random(second));
  // Two independent 32-byte reads coming out equal is vanishingly unlikely, so inequality shows
  // that the bytes are fresh.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace tavro::support
