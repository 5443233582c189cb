/*
 * Keeps the main thread's id in one atomic, where the default id means no thread is marked. Both
 * checks compare it with the caller's id. On a mismatch they print the rule and the place to
 * stderr, then abort.
 */
#include "support/thread_role.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tavro::support {
namespace {

std::atomic<std::thread::id> g_main_id{};

[[noreturn]] void broken(const char* rule, const char* where) {
  std::fprintf(stderr, "thread check failed: %s: %s\n", rule, where);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void mark_main_thread() { g_main_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_id.load() == std::this_thread::get_id(); }

void forget_main_thread() { g_main_id.store(std::thread::id()); }

void require_main_thread(const char* where) {
  std::thread::id main = g_main_id.load();
  // The unmarked case is tested first so that it passes. forbid_main_thread needs no such test,
  // because no running thread's id equals the default one.
  if (main != std::thread::id() && main != std::this_thread::get_id()) broken("main thread only", where);
}

void forbid_main_thread(const char* where) {
  if (on_main_thread()) broken("never on the main thread", where);
}

}  // namespace tavro::support
