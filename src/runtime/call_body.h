#pragma once
// A call's arguments, and the rule for large ones: a body that came as a long text or many
// raw bytes is released and copied away from the main thread, which would otherwise spend
// as long on its memory as a worker spent on its parse.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.h"

namespace tavro::runtime {

class WorkerPool;

using Bytes = std::vector<uint8_t>;

// A JSON value, or raw bytes (application/octet-stream). A JSON value remembers the length
// of the text it was read from, which is what its memory grows with.
class Body : public std::variant<Json, Bytes> {
 public:
  Body() = default;
  Body(Json value, size_t text_bytes = 0) : variant(std::move(value)), text_bytes_(text_bytes) {}
  Body(Bytes bytes) : variant(std::move(bytes)) {}
  Body(const Body& other);
  Body(Body&& other) noexcept : variant(std::move(other.base())), text_bytes_(std::exchange(other.text_bytes_, 0)) {}
  Body& operator=(const Body& other);
  Body& operator=(Body&& other) noexcept;
  ~Body();

  // The bytes it came as: its text's length, or the raw bytes' count.
  size_t weight() const;
  bool heavy() const;

 private:
  std::variant<Json, Bytes>& base() { return *this; }
  void noted_free() const;
  size_t text_bytes_ = 0;
};

// Leaves `body` empty; a heavy one held on the main thread is freed on `workers`.
void release_off_main(WorkerPool& workers, Body&& body);

// Releases the body it watches off the main thread however its scope ends.
class ReleaseOffMain {
 public:
  ReleaseOffMain(WorkerPool& workers, Body& body) : workers_(workers), body_(body) {}
  ReleaseOffMain(const ReleaseOffMain&) = delete;
  ReleaseOffMain& operator=(const ReleaseOffMain&) = delete;
  ~ReleaseOffMain() { release_off_main(workers_, std::move(body_)); }

 private:
  WorkerPool& workers_;
  Body& body_;
};

}  // namespace tavro::runtime
