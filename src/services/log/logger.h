#pragma once
// The log service's sink: a record at or above INFO is formatted once and written to
// app.log, then to standard output; a target that fails is reported on standard error.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "services/log/record.h"
#include "services/log/rotating_file.h"
#include "support/log.h"
#include "support/result.h"

namespace tavro::services::log {

class Logger final : public support::log::Sink {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Writes one piece of text to a stream; an error when it could not.
  using Stream = std::function<Status(std::string_view)>;

  Logger(std::unique_ptr<RotatingLogFile> file, Stream out, Stream err,
         Clock clock = std::chrono::system_clock::now);

  void write(Level level, std::string_view target, std::string_view message) override;

 private:
  void report(Level level, std::string_view target, std::string_view message,
              const std::string& error);

  std::unique_ptr<RotatingLogFile> file_;
  Stream out_;
  Stream err_;
  Clock clock_;
};

// Standard output and standard error, each written and flushed under its stdio lock.
Status write_stdout(std::string_view text);
Status write_stderr(std::string_view text);

}  // namespace tavro::services::log
