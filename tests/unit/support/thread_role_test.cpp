// A test that marks its thread as the main thread leaves no mark for the next one: run in one
// process (the test thread_roles_start_afresh_in_each_test does), the second finds none. A
// mark carried over would stop a later test at its first wait off the main thread.
#include "support/thread_role.h"

#include <gtest/gtest.h>

namespace tavro::support {
namespace {

bool marked_in_this_process = false;

TEST(ThreadRoles, AMarkHoldsForTheRestOfItsTest) {
  mark_main_thread();
  marked_in_this_process = true;
  EXPECT_TRUE(on_main_thread());
}

TEST(ThreadRoles, TheNextTestStartsWithNoMainThread) {
  // Alone, with no mark made before it, it could not fail.
  ASSERT_TRUE(marked_in_this_process) << "run it after ThreadRoles.AMarkHoldsForTheRestOfItsTest";
  EXPECT_FALSE(on_main_thread());
}

}  // namespace
}  // namespace tavro::support
