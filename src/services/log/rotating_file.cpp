/*
 * Keeps one append-only log file open and counts its bytes, and when a write would push it past
 * the limit, deletes the file and reopens it empty. Every file operation goes through a
 * LogFileSystem: the POSIX one made here, or one a test supplies. append() queues text in pending_
 * under mutex_, then flush() reopens the file if needed, rotates if needed, and writes until
 * pending_ is empty. open() takes the same lock so that open_file and rotate always run under it.
 */
#include "services/log/rotating_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tavro::services::log {
namespace {

Error os_error(std::string_view what, const std::string& path, int err) {
  return fail(std::string(what) + " " + path + ": " + support::os_error_text(err));
}

class PosixFileSystem final : public LogFileSystem {
 public:
  Result<int> open_append(const std::string& path) override {
    // O_APPEND keeps every write at the end of the file even when another process appends too, and
    // O_CLOEXEC keeps the descriptor out of spawned children.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return os_error("cannot open", path, errno);
    return fd;
  }
  Result<std::uint64_t> length(int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::string("cannot read the log file's size: ") + support::os_error_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
  }
  Result<std::size_t> write(int fd, std::string_view data) override {
    // Only EINTR is retried. A short write is returned as it is, and flush() loops for the rest.
    for (;;) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(std::string("cannot write the log file: ") + support::os_error_text(errno));
    }
  }
  Status remove(const std::string& path) override {
    // ENOENT counts as success, so rotating a file that is already gone still goes on to reopen
    // it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error("cannot delete", path, errno);
    return {};
  }
  void close(int fd) override { ::close(fd); }
};

}  // namespace

std::unique_ptr<LogFileSystem> posix_file_system() { return std::make_unique<PosixFileSystem>(); }

RotatingLogFile::RotatingLogFile(std::string path, std::uint64_t limit,
                                 std::unique_ptr<LogFileSystem> fs)
    : path_(std::move(path)), limit_(limit), fs_(std::move(fs)) {}

RotatingLogFile::~RotatingLogFile() {
  if (fd_ >= 0) fs_->close(fd_);
}

Result<std::unique_ptr<RotatingLogFile>> RotatingLogFile::open(
    std::string path, std::uint64_t limit, std::unique_ptr<LogFileSystem> fs) {
  std::unique_ptr<RotatingLogFile> file(new RotatingLogFile(std::move(path), limit, std::move(fs)));
  std::lock_guard lock(file->mutex_);
  if (auto opened = file->open_file(); !opened) return fail(opened.error());
  // A file already at or over the limit, for example a limit of 100 bytes and a file of 100, is
  // emptied before the first record is written.
  if (file->size_ >= limit) {
    if (auto rotated = file->rotate(); !rotated) return fail(rotated.error());
  }
  return file;
}

Status RotatingLogFile::open_file() {
  auto fd = fs_->open_append(path_);
  if (!fd) return fail(fd.error());
  auto len = fs_->length(*fd);
  if (!len) {
    fs_->close(*fd);
    return fail(len.error());
  }
  fd_ = *fd;
  size_ = *len;
  return {};
}

Status RotatingLogFile::rotate() {
  if (fd_ >= 0) {
    fs_->close(fd_);
    fd_ = -1;
  }
  // If the delete fails, fd_ stays -1, and the next flush() reopens the same file and checks the
  // limit again.
  if (auto removed = fs_->remove(path_); !removed) return removed;
  return open_file();
}

Status RotatingLogFile::flush() {
  if (fd_ < 0) {
    if (auto opened = open_file(); !opened) return opened;
  }
  // The size_ > 0 test lets a single record larger than the limit go straight into an empty file
  // instead of rotating without end. With a limit of 100, size_ 0 and 150 bytes pending, it
  // writes. With size_ 90 and 20 pending, 110 > 100, so it rotates first.
  if (size_ > 0 && size_ + pending_.size() > limit_) {
    if (auto rotated = rotate(); !rotated) return rotated;
  }
  while (!pending_.empty()) {
    auto n = fs_->write(fd_, pending_);
    if (!n) return fail(n.error());
    // A zero count would make the loop spin for ever, so it is treated as a failure and the text
    // stays in pending_.
    if (*n == 0) return fail("cannot write the log file: nothing was written");
    // Whatever reached the file leaves the buffer, so a retry never writes it twice.
    pending_.erase(0, *n);
    size_ += *n;
  }
  return {};
}

Status RotatingLogFile::append(std::string_view line) {
  std::lock_guard lock(mutex_);
  pending_ += line;
  return flush();
}

std::uint64_t RotatingLogFile::current_size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

std::size_t RotatingLogFile::pending_size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace tavro::services::log
