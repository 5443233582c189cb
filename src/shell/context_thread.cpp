/*
 * Runs a one-off job on a named pthread with an 8 MiB stack and joins it, while the caller may do
 * other work in the meantime.
 */
#include "shell/context_thread.h"

#include <pthread.h>

#include "support/os_error.h"

namespace tavro::shell {
namespace {

void* thread_main(void* data) {
  pthread_setname_np(pthread_self(), kContextBuildThreadName);
  (*static_cast<std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

Status run_on_context_build_thread(std::function<void()> work, const std::function<void()>& meanwhile) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, kContextBuildStackSize);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &work);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
      if (meanwhile) meanwhile();
      // The join always follows `meanwhile`, so `work` outlives the thread that calls it.
      pthread_join(thread, nullptr);
      return {};
    }
  }
  // `rc` holds the error of whichever step failed: attribute init, stack size or thread creation.
  return fail("unable to create thread with 8MiB stack: " + support::os_error_text(rc));
}

}  // namespace tavro::shell
