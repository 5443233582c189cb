/*
 * Checks that run_on_context_build_thread hands the work to a separate thread and not the
 * caller's. That thread must carry the name kContextBuildThreadName and a stack of at least
 * kContextBuildStackSize. The call must return only after the work has ended, and an optional
 * second callable must run on the calling thread while the work is still going, each side able to
 * observe the other.
 */
#include "shell/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace tavro::shell {
namespace {

TEST(ContextBuildThread, RunsTheWorkOnItsOwnNamedThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  // Sixteen bytes is the Linux limit for a thread name, terminator included.
  char name[16] = {};
  std::thread::id ran_on;
  Status s = run_on_context_build_thread([&] {
    pthread_attr_t attr;
    // pthread_getattr_np reports the attributes of the running thread, including the stack size it
    // actually got.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    ran_on = std::this_thread::get_id();
  });
  ASSERT_TRUE(s.ok()) << s.error();
  // Checked as a lower bound only, not an exact size.
  EXPECT_GE(stack, kContextBuildStackSize);
  EXPECT_STREQ(name, kContextBuildThreadName);
  // Differing ids show that the work did not run inline on the test's thread.
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(ContextBuildThread, WaitsForTheWorkToEnd) {
  bool finished = false;
  ASSERT_TRUE(run_on_context_build_thread([&] {
                // The sleep makes the work outlast the call if the call did not wait for it. The
                // flag is a plain bool, read only after the call returns.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
              }).ok());
  EXPECT_TRUE(finished);
}

// Each side waits for a sign from the other: run one after the other, neither would see it.
TEST(ContextBuildThread, RunsTheCallersOwnWorkMeanwhileOnTheCallingThread) {
  // Atomics, because each flag is written on one thread and polled on the other.
  std::atomic<bool> work_started{false}, meanwhile_started{false};
  bool work_saw_meanwhile = false, meanwhile_saw_work = false;
  std::thread::id meanwhile_ran_on;
  // Spins with yield for up to five seconds and returns whether the flag was seen, so a sequential
  // run fails instead of hanging.
  auto await = [](const std::atomic<bool>& flag) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return flag.load();
  };
  Status s = run_on_context_build_thread(
      [&] {
        work_started = true;
        work_saw_meanwhile = await(meanwhile_started);
      },
      [&] {
        meanwhile_started = true;
        meanwhile_ran_on = std::this_thread::get_id();
        meanwhile_saw_work = await(work_started);
      });
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(work_saw_meanwhile);
  EXPECT_TRUE(meanwhile_saw_work);
  // The second callable runs on the caller's own thread.
  EXPECT_EQ(meanwhile_ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace tavro::shell
