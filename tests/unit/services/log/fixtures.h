#pragma once
// A scratch directory per test and a file system whose operations fail on demand.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "services/log/rotating_file.h"

namespace tavro::services::log::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char* made = g_dir_make_tmp("tavro-log-XXXXXX", nullptr);
    path_ = made ? made : "";
    g_free(made);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, std::size_t size, char fill = 'a') {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << std::string(size, fill);
}

// The real file system, except that each operation fails while its counter is positive
// (one failure per call). `short_write` caps the next write at that many bytes.
class FaultyFileSystem final : public LogFileSystem {
 public:
  int fail_open = 0;
  int fail_write = 0;
  int fail_remove = 0;
  std::size_t short_write = 0;
  std::function<void(std::string_view)> on_write;  // sees every successful write

  Result<int> open_append(const std::string& path) override {
    if (fail_open > 0 && fail_open--) return fail("open refused");
    return real_->open_append(path);
  }
  Result<std::uint64_t> length(int fd) override { return real_->length(fd); }
  Result<std::size_t> write(int fd, std::string_view data) override {
    if (fail_write > 0 && fail_write--) return fail("disk full");
    if (short_write > 0) data = data.substr(0, std::exchange(short_write, 0));
    auto n = real_->write(fd, data);
    if (n && on_write) on_write(data.substr(0, *n));
    return n;
  }
  Status remove(const std::string& path) override {
    if (fail_remove > 0 && fail_remove--) return fail("remove refused");
    return real_->remove(path);
  }
  void close(int fd) override { real_->close(fd); }

 private:
  std::unique_ptr<LogFileSystem> real_ = posix_file_system();
};

}  // namespace tavro::services::log::testing
