// A test that marks its thread as the main thread leaves no mark for the next one: run in one
// process (the test thread_roles_start_afresh_in_each_test does), the second finds none. A
// mark carried over would stop a later test at its first wait off the main thread.
#include "support/thread_role.h"

#include <gtest/gtest.h>

namespace tavro::support {
namespace {

TEST(ThreadRoles, AMarkHoldsForTheRestOfItsTest) {
  mark_main_thread();
  EXPECT_TRUE(on_main_thread());
}

TEST(ThreadRoles, TheNextTestStartsWithNoMainThread) { EXPECT_FALSE(on_main_thread()); }

}  // namespace
}  // namespace tavro::support
