#include "services/updater/populate_ahead.h"

#include <sys/mman.h>

#include <algorithm>

namespace tavro::services::updater {

namespace {

constexpr uintptr_t kPage = 4096;

// Faults in whole pages inside [begin, end) without changing what they hold. False when
// the kernel cannot (before 5.14): then the download faults them in itself.
bool populate(uint8_t* begin, uint8_t* end) {
  uintptr_t b = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  uintptr_t e = reinterpret_cast<uintptr_t>(end) & ~(kPage - 1);
  if (e <= b) return true;
  return ::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE) == 0;
}

}  // namespace

PopulateAhead::PopulateAhead(uint8_t* base, size_t size) : base_(base), size_(size) {
  target_ = announced_ = std::min(size_, kStretch);
  thread_ = std::thread([this] { run(); });
}

PopulateAhead::~PopulateAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PopulateAhead::reached(size_t received) {
  size_t target = std::min(size_, received + kStretch);
  if (target < announced_ + kStep && target != size_) return;
  if (target <= announced_) return;
  announced_ = target;
  {
    std::lock_guard lock(mutex_);
    target_ = target;
  }
  wake_.notify_one();
}

void PopulateAhead::run() {
  size_t done = 0;
  for (;;) {
    size_t target;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || target_ > done; });
      if (stop_) return;
      target = target_;
    }
    // One step at a time, so that stopping never waits for a whole stretch.
    size_t end = std::min(target, done + kStep);
    if (!populate(base_ + done, base_ + end)) return;
    done = end;
  }
}

}  // namespace tavro::services::updater
