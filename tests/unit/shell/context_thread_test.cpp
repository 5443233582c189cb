#include "shell/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <thread>

namespace tavro::shell {
namespace {

TEST(ContextBuildThread, RunsTheWorkOnItsOwnNamedThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  char name[16] = {};
  std::thread::id ran_on;
  Status s = run_on_context_build_thread([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    ran_on = std::this_thread::get_id();
  });
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_GE(stack, kContextBuildStackSize);
  EXPECT_STREQ(name, kContextBuildThreadName);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(ContextBuildThread, WaitsForTheWorkToEnd) {
  bool finished = false;
  ASSERT_TRUE(run_on_context_build_thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
              }).ok());
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tavro::shell
