/*
 * Writes lines for dropped calls through a DropReport, which decides which lines pass and when a
 * summary is due. A GLib timer writes a summary that comes due while no new drop arrives. flush,
 * which the destructor also runs, cancels the timer and writes what remains.
 */
#include "bridge/drop_log.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

namespace tavro::bridge {

namespace {

void write_to_stderr(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

}  // namespace

DropLog::DropLog(DropReport::Clock::duration interval, Write write)
    : report_(interval), write_(write ? std::move(write) : Write(write_to_stderr)) {}

DropLog::~DropLog() { flush(); }

void DropLog::dropped(DropKind kind, const std::string& line) {
  auto now = DropReport::Clock::now();
  // The report decides whether this line is written or only counted.
  if (report_.drop(now, kind)) write_(line);
  settle(now);
}

void DropLog::flush() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  if (auto rest = report_.rest()) write_(*rest);
}

void DropLog::settle(DropReport::Clock::time_point now) {
  if (auto summary = report_.summary(now)) write_(*summary);
  auto due = report_.due();
  // At most one timer is pending; a summary that comes due later waits for the current timer to
  // fire.
  if (!due || timer_) return;
  // Rounded up and kept to at least 1 ms, so the timer never fires before the summary is due.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
  timer_ = g_timeout_add(guint(std::max<int64_t>(wait.count(), 1)), &DropLog::on_timer, this);
}

int DropLog::on_timer(void* data) {
  auto& log = *static_cast<DropLog*>(data);
  log.timer_ = 0;
  log.settle(DropReport::Clock::now());
  // The timer fires once; the settle call above arms a new one if another summary is still due.
  return G_SOURCE_REMOVE;
}

}  // namespace tavro::bridge
