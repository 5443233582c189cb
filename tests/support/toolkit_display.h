#pragma once
// Opens the toolkit on the display. Without one, a test that needs it is skipped when run by
// hand, but fails under the test scripts (they set TAVRO_TESTS_NEED_DISPLAY): there a missing
// display means a broken virtual server, not a machine without one.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

namespace tavro::test {

inline bool display_required() {
  const char* value = std::getenv("TAVRO_TESTS_NEED_DISPLAY");
  return value && *value && std::string_view(value) != "0";
}

}  // namespace tavro::test

// In a fixture's SetUp or a test body: returns from it when the toolkit cannot open.
#define TAVRO_OPEN_TOOLKIT_OR_SKIP(why)                                \
  do {                                                                 \
    if (!gtk_init_check(nullptr, nullptr)) {                           \
      if (::tavro::test::display_required()) GTEST_FAIL() << (why);    \
      GTEST_SKIP() << (why);                                           \
    }                                                                  \
  } while (false)
