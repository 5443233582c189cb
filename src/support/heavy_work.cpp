/*
 * Counts large pieces of work per kind in atomic counters, one array for the main thread and one
 * for other threads, and, when the environment asks, prints one line for each to standard error.
 */
#include "support/heavy_work.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "support/thread_role.h"

namespace tavro::support {
namespace {

// One counter per enumerator, which holds only while kConvert is the last one.
constexpr size_t kKinds = size_t(HeavyWork::kConvert) + 1;
std::atomic<uint64_t> g_on_main[kKinds];
std::atomic<uint64_t> g_off_main[kKinds];

const char* name_of(HeavyWork what) {
  switch (what) {
    case HeavyWork::kParse:
      return "parse";
    case HeavyWork::kFree:
      return "free";
    case HeavyWork::kCopy:
      return "copy";
    case HeavyWork::kConvert:
      return "conversion";
  }
  return "work";
}

}  // namespace

void note_heavy_work(HeavyWork what, size_t bytes, const char* where) {
  // Work below kHeavyBytes is neither counted nor printed.
  if (bytes < kHeavyBytes) return;
  const bool main = on_main_thread();
  (main ? g_on_main : g_off_main)[size_t(what)].fetch_add(1);
  // The environment is read once, on the first large piece of work; later changes to it go unseen.
  static const bool told = std::getenv("TAVRO_TEST_HEAVY_WORK") != nullptr;
  if (told) {
    std::fprintf(stderr, "heavy work: %s of %zu bytes %s the main thread in %s\n", name_of(what), bytes,
                 main ? "on" : "off", where);
    // Flushed at once, so each line is out before the work goes on.
    std::fflush(stderr);
  }
}

uint64_t heavy_work_on_main_thread(HeavyWork what) { return g_on_main[size_t(what)].load(); }

uint64_t heavy_work_off_main_thread(HeavyWork what) { return g_off_main[size_t(what)].load(); }

}  // namespace tavro::support
