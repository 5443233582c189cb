#include "services/opener/reveal.h"

#include <gtest/gtest.h>

namespace tavro::services::opener {
namespace {

// Resolving comes first: a path that is not there fails before any bus is reached, so
// this holds with no session bus at all.
TEST(Reveal, MissingPathFailsWithTheSystemText) {
  for (const auto& paths : {std::vector<std::string>{"/no/such/file"},
                            std::vector<std::string>{"/", "/no/such/file", "/also/missing"}}) {
    Status s = reveal_in_file_manager(paths);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
  }
  Status not_dir = reveal_in_file_manager({"/etc/hostname/x"});
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(), "Not a directory (os error 20)");
}

// Each path's text up to the NUL names a folder that exists: cut there, it would reach the
// file manager with a path the page never sent.
TEST(Reveal, PathWithAnEmbeddedNulIsRefusedBeforeAnyBus) {
  using namespace std::string_literals;
  for (const auto& paths : {std::vector<std::string>{"/\0/no/such"s}, std::vector<std::string>{"/tmp\0"s},
                            std::vector<std::string>{"/", "/etc\0passwd"s}}) {
    Status s = reveal_in_file_manager(paths);
    ASSERT_FALSE(s) << paths.back().size();
    EXPECT_EQ(s.error(), "Invalid argument (os error 22)");
  }
}

}  // namespace
}  // namespace tavro::services::opener
