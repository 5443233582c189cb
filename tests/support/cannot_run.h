#pragma once
// A test that cannot run here (no display, a library or file system missing) is skipped
// when run by hand, but fails under the test scripts (they set TAVRO_TESTS_NEED_DISPLAY):
// there everything a test needs is the scripts' to provide, and a test that did not run
// must not pass. The end-to-end harness holds its tests to the same rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tavro::test {

inline bool tests_must_run() {
  const char* value = std::getenv("TAVRO_TESTS_NEED_DISPLAY");
  return value && *value && std::string_view(value) != "0";
}

}  // namespace tavro::test

// In a fixture's SetUp or a test body: returns from it, skipped or failed as said above.
#define TAVRO_CANNOT_RUN(why)                                                      \
  do {                                                                             \
    if (::tavro::test::tests_must_run()) GTEST_FAIL() << "cannot run: " << (why); \
    GTEST_SKIP() << (why);                                                         \
  } while (false)
