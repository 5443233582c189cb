#pragma once
// Faults in the pages of a buffer that a download is filling, on a thread of its own, a
// bounded stretch ahead of the bytes received. The kernel zeroes each new page; done on the
// download's thread that costs more than receiving the bytes. The stretch bounds what a
// Content-Length that lies can make the process commit.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavro::services::updater {

class PopulateAhead {
 public:
  static constexpr size_t kStretch = size_t(64) << 20;
  static constexpr size_t kStep = size_t(4) << 20;

  // [base, base + size) stays allocated until this object is gone.
  PopulateAhead(uint8_t* base, size_t size);
  PopulateAhead(const PopulateAhead&) = delete;
  PopulateAhead& operator=(const PopulateAhead&) = delete;
  ~PopulateAhead();  // stops and waits for the thread

  // The download has `received` bytes in the buffer.
  void reached(size_t received);

 private:
  void run();

  uint8_t* base_;
  size_t size_;
  size_t announced_ = 0;  // the download thread's own record: wakes the thread once per step
  std::mutex mutex_;
  std::condition_variable wake_;
  size_t target_ = 0;  // populate up to here
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tavro::services::updater
