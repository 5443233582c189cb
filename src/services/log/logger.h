#pragma once
// The process-wide logger: any thread submits a record; at or above INFO it is formatted
// once and written to app.log, then to standard output. Before install() nothing is kept.
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "services/log/record.h"
#include "services/log/rotating_file.h"
#include "support/result.h"

namespace tavro::services::log {

class Logger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Writes one piece of text to a stream; an error when it could not.
  using Stream = std::function<Status(std::string_view)>;

  Logger(std::unique_ptr<RotatingLogFile> file, Stream out, Stream err,
         Clock clock = std::chrono::system_clock::now);

  void write(Level level, std::string_view target, std::string_view message);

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

// Makes `logger` the process's logger. It is never destroyed: other threads may be
// writing through it until the process ends.
void install(std::unique_ptr<Logger> logger);

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::Trace, target, message); }

}  // namespace tavro::services::log
