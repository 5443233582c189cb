#pragma once
// The file target: app.log, kept open, deleted and started afresh when a record would
// push it past the limit. Text that could not be written waits for the next record.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavro::services::log {

inline constexpr std::uint64_t kSizeLimit = 5 * 1024 * 1024;

// The few file operations the target needs, so tests can make any of them fail.
class LogFileSystem {
 public:
  virtual ~LogFileSystem() = default;
  // Opens for appending, creating the file (0666 less the umask). A descriptor.
  virtual Result<int> open_append(const std::string& path) = 0;
  virtual Result<std::uint64_t> length(int fd) = 0;
  // Bytes written, which may be fewer than asked; an error when none could be.
  virtual Result<std::size_t> write(int fd, std::string_view data) = 0;
  // Deletes the file; a file that is already gone is no failure.
  virtual Status remove(const std::string& path) = 0;
  virtual void close(int fd) = 0;
};

std::unique_ptr<LogFileSystem> posix_file_system();

class RotatingLogFile {
 public:
  // Opens `path` and rotates at once when it already holds `limit` bytes or more.
  static Result<std::unique_ptr<RotatingLogFile>> open(
      std::string path, std::uint64_t limit = kSizeLimit,
      std::unique_ptr<LogFileSystem> fs = posix_file_system());
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Queues `line` behind any text still pending and writes it all. On failure the text
  // stays pending for the next call.
  Status append(std::string_view line);

  const std::string& path() const { return path_; }
  std::uint64_t current_size() const;
  std::size_t pending_size() const;

 private:
  RotatingLogFile(std::string path, std::uint64_t limit, std::unique_ptr<LogFileSystem> fs);
  Status open_file();
  Status rotate();
  Status flush();

  const std::string path_;
  const std::uint64_t limit_;
  std::unique_ptr<LogFileSystem> fs_;
  mutable std::mutex mutex_;  // held for the whole check-rotate-write sequence
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string pending_;
};

}  // namespace tavro::services::log
