#include "services/updater/wiped_stack_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace tavro::services::updater {
namespace {

// Whether any mapping of this process holds `address`.
bool mapped(const void* address) {
  auto at = reinterpret_cast<unsigned long>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2 && begin <= at && at < end) return true;
  }
  return false;
}

// The work's frames are nowhere once it has returned: not in a cache of stacks for the next
// thread, not in memory of ours at all.
TEST(WipedStackThread, WorkRunsOnAThreadOfItsOwnWhoseStackIsGoneAfter) {
  const pthread_t caller = pthread_self();
  bool elsewhere = false;
  char name[16] = {};
  const volatile char* frame = nullptr;
  Status ran = run_on_wiped_stack("wiped-test", [&] {
    volatile char local = 'x';
    frame = &local;
    elsewhere = !pthread_equal(pthread_self(), caller);
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_TRUE(mapped(const_cast<const char*>(frame)));
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(elsewhere);
  EXPECT_STREQ(name, "wiped-test");
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(mapped(const_cast<const char*>(frame)));
}

TEST(WipedStackThread, StackTooSmallForAThreadIsTheSystemsError) {
  bool ran_work = false;
  Status ran = run_on_wiped_stack("wiped-test", [&] { ran_work = true; }, 1);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(ran_work);
}

}  // namespace
}  // namespace tavro::services::updater
