#pragma once
// Work whose cost grows with a large value (its parse, its release, a copy of it) holds the
// thread that does it for as long as the value is big, so it must never be the main thread.
// Test builds (TAVRO_THREAD_CHECKS) note each such piece of work with the side of the line
// it ran on: counted for unit tests, and written to standard error, one line each, when the
// environment sets TAVRO_TEST_HEAVY_WORK, for the end-to-end tests, which judge the window
// by where its heavy work ran rather than by how long it answered.
#include <cstddef>
#include <cstdint>

namespace tavro::support {

// From this many bytes (of text, or raw) a value is large.
inline constexpr size_t kHeavyBytes = 64 * 1024;

enum class HeavyWork {
  kParse,
  kFree,
  kCopy,
  // The web engine's conversion of a value it holds into text the client can read: only the
  // main thread may ask for it, so it is noted to be seen, never to be moved.
  kConvert,
};

// Values below kHeavyBytes are not noted.
void note_heavy_work(HeavyWork what, size_t bytes, const char* where);

// Test builds: how many pieces of `what` work on a large value ran on the main thread since
// the start, and how many elsewhere.
uint64_t heavy_work_on_main_thread(HeavyWork what);
uint64_t heavy_work_off_main_thread(HeavyWork what);

}  // namespace tavro::support

#if TAVRO_THREAD_CHECKS
#define TAVRO_HEAVY_WORK(what, bytes) ::tavro::support::note_heavy_work(what, bytes, __PRETTY_FUNCTION__)
#else
#define TAVRO_HEAVY_WORK(what, bytes) ((void)0)
#endif
