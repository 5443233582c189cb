/*
 * Owns one descriptor, with -1 meaning none. A move hands the descriptor over and leaves -1
 * behind, and the destructor closes any non-negative descriptor still held.
 */
#pragma once
// A file descriptor, closed when its owner goes.
#include <unistd.h>

#include <utility>

namespace tavro::support {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Taking the argument by value makes this the move assignment. The old descriptor ends up in
  // `other` and is closed when `other` goes out of scope. Copying does not compile, because
  // declaring the move constructor deletes the copy constructor.
  UniqueFd& operator=(UniqueFd other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() { *this = UniqueFd(); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tavro::support
