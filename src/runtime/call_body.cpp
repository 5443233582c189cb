/*
 * Body's copy and move members report their weight to TAVRO_HEAVY_WORK, a copy as kCopy and each
 * release of held contents as kFree, so every large body is accounted for when made and when
 * dropped. release_off_main empties the caller's body at once and sends a heavy one held on the
 * main thread to a worker to be freed.
 */
#include "runtime/call_body.h"

#include <memory>

#include "runtime/main_thread.h"
#include "runtime/worker_pool.h"
#include "support/heavy_work.h"

namespace tavro::runtime {

Body::Body(const Body& other) : variant(other), text_bytes_(other.text_bytes_) {
  TAVRO_HEAVY_WORK(support::HeavyWork::kCopy, weight());
}

Body& Body::operator=(const Body& other) {
  if (this == &other) return *this;
  // The old contents are about to be released, so their weight is reported as freed before the
  // overwrite.
  noted_free();
  base() = other;
  text_bytes_ = other.text_bytes_;
  TAVRO_HEAVY_WORK(support::HeavyWork::kCopy, weight());
  return *this;
}

Body& Body::operator=(Body&& other) noexcept {
  if (this == &other) return *this;
  noted_free();
  base() = std::move(other.base());
  // Zeroing the source's weight means its later destructor reports nothing freed for contents it
  // no longer holds.
  text_bytes_ = std::exchange(other.text_bytes_, 0);
  return *this;
}

Body::~Body() { noted_free(); }

size_t Body::weight() const {
  if (const auto* bytes = std::get_if<Bytes>(this)) return bytes->size();
  return text_bytes_;
}

bool Body::heavy() const { return weight() >= support::kHeavyBytes; }

void Body::noted_free() const {
  // A moved-from value holds nothing and weighs nothing.
  TAVRO_HEAVY_WORK(support::HeavyWork::kFree, weight());
}

void release_off_main(WorkerPool& workers, Body&& body) {
  Body taken = std::move(body);
  // A light body, or one already off the main thread, is freed right here when `taken` leaves
  // scope.
  if (!taken.heavy() || !on_main_thread()) return;
  // The shared pointer keeps the body from being copied if the task is copied, and the reset frees
  // it on the worker.
  workers.spawn([held = std::make_shared<Body>(std::move(taken))]() mutable { held.reset(); });
}

}  // namespace tavro::runtime
