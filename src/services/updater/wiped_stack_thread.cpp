/*
 * Runs work on a new thread whose stack is a private anonymous mapping with an inaccessible guard
 * page below it. The caller waits for the thread to finish, and the stack is then zeroed and
 * unmapped. The call is synchronous: work has ended, or never started, when it returns.
 */
#include "services/updater/wiped_stack_thread.h"

#include <pthread.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tavro::services::updater {
namespace {

struct Start {
  const char* name;
  const std::function<void()>* work;
};

void* thread_main(void* data) {
  auto* start = static_cast<Start*>(data);
  pthread_setname_np(pthread_self(), start->name);
  (*start->work)();
  return nullptr;
}

}  // namespace

Status run_on_wiped_stack(const char* name, const std::function<void()>& work, size_t stack_size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // The size is rounded up to whole pages: with 4096-byte pages, 10000 becomes 12288.
  const size_t usable = (stack_size + page - 1) / page * page;
  // One more page below the stack, never mapped readable, so an overflow faults.
  void* block = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (block == MAP_FAILED) return fail(support::os_error_text(errno));
  char* stack = static_cast<char*>(block) + page;
  int rc = mprotect(block, page, PROT_NONE) == 0 ? 0 : errno;
  pthread_attr_t attr;
  if (rc == 0) rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstack(&attr, stack, usable);
    // start lives on the caller's stack, which holds because the join below waits for the thread
    // before start goes away.
    Start start{name, &work};
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
    pthread_attr_destroy(&attr);
    if (rc == 0) pthread_join(thread, nullptr);
  }
  // The stack is zeroed whether or not the thread ran, and explicit_bzero is not dropped by the
  // compiler as a dead store.
  explicit_bzero(stack, usable);
  munmap(block, usable + page);
  // rc holds either an errno value or a pthread error code, both of which are errno numbers for
  // the message.
  if (rc != 0) return fail(support::os_error_text(rc));
  return {};
}

}  // namespace tavro::services::updater
