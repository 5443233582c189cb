/*
 * Formats each enabled record once, then writes it to the rotating file, if there is one, and to
 * standard output. A failed write to either is reported on standard error. The stream writers hold
 * the stdio lock across both write and flush, so two lines written at once cannot interleave
 * within one stream.
 */
#include "services/log/logger.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/os_error.h"

namespace tavro::services::log {
namespace {

Status write_locked(std::FILE* stream, std::string_view text, const char* name) {
  flockfile(stream);
  const std::size_t n = fwrite_unlocked(text.data(), 1, text.size(), stream);
  const bool flushed = fflush_unlocked(stream) == 0;
  // errno is taken right after the flush, before unlocking, so the reported error belongs to this
  // write.
  const int err = errno;
  const bool ok = n == text.size() && flushed;
  // Clearing the stream's error flag lets later writes be tried afresh instead of failing on a
  // stale flag.
  if (!ok) clearerr_unlocked(stream);
  funlockfile(stream);
  if (ok) return {};
  return fail(std::string("cannot write to ") + name + ": " + support::os_error_text(err));
}

}  // namespace

Status write_stdout(std::string_view text) { return write_locked(stdout, text, "standard output"); }
Status write_stderr(std::string_view text) { return write_locked(stderr, text, "standard error"); }

Logger::Logger(std::unique_ptr<RotatingLogFile> file, Stream out, Stream err, Clock clock)
    : file_(std::move(file)), out_(std::move(out)), err_(std::move(err)), clock_(std::move(clock)) {}

void Logger::write(Level level, std::string_view target, std::string_view message) {
  // Records below the enabled level return before any formatting or clock read.
  if (!enabled(level)) return;
  const std::string line = format_log_line(clock_(), level, target, message);
  // A file failure does not stop the write to standard output; each target's failure is reported
  // on its own.
  if (file_) {
    if (auto written = file_->append(line); !written) report(level, target, message, written.error());
  }
  if (auto written = out_(line); !written) report(level, target, message, written.error());
}

void Logger::report(Level level, std::string_view target, std::string_view message,
                    const std::string& error) {
  // Example: a failed file write of "started" at INFO under target "app" yields three indented
  // lines: the message, then "level INFO, target app" (as level_name spells it), then the write
  // error.
  std::string text = "Error performing logging.\n\tattempted to log: ";
  text += message;
  text += "\n\trecord: level ";
  text += level_name(level);
  text += ", target ";
  text += target;
  text += "\n\tlogging error: ";
  text += error;
  (void)err_(text);  // nowhere left to say that standard error failed too
}

}  // namespace tavro::services::log
