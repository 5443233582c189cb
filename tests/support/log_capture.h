#pragma once
// Installs a sink that keeps every record it is handed, for the life of the object; the
// process's records go nowhere again afterwards.
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/log.h"

namespace tavro::test {

struct LogRecord {
  support::log::Level level;
  std::string target;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogRecord& r) {
  return out << support::log::level_name(r.level) << " [" << r.target << "] " << r.message;
}

class LogCapture {
 public:
  LogCapture() {
    auto sink = std::make_unique<Sink>();
    sink_ = sink.get();
    support::log::install(std::move(sink));
  }
  ~LogCapture() { support::log::install(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->records;
  }

 private:
  // Owned by the log from install() on; it outlives this object.
  struct Sink final : support::log::Sink {
    void write(support::log::Level level, std::string_view target, std::string_view message) override {
      std::lock_guard lock(mutex);
      records.push_back({level, std::string(target), std::string(message)});
    }
    mutable std::mutex mutex;
    std::vector<LogRecord> records;
  };
  Sink* sink_;
};

}  // namespace tavro::test
