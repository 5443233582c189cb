/*
 * Holds one process-wide sink behind an atomic pointer. install swaps a new sink in and keeps the
 * one it replaces in a list. submit reads the pointer without a lock and passes each record
 * straight to that sink's write.
 */
#include "support/log.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace tavro::support::log {
namespace {

std::atomic<Sink*> g_sink{nullptr};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

void install(std::unique_ptr<Sink> sink) {
  // Replaced sinks stay reachable: a thread may still be inside one.
  static std::mutex retired_mutex;
  static std::vector<std::unique_ptr<Sink>> retired;
  // The release half of the exchange pairs with the acquire load in submit, so a thread that sees
  // the new pointer also sees the sink fully built.
  Sink* previous = g_sink.exchange(sink.release(), std::memory_order_acq_rel);
  if (previous) {
    std::lock_guard lock(retired_mutex);
    retired.emplace_back(previous);
  }
}

void submit(Level level, std::string_view target, std::string_view message) {
  if (Sink* sink = g_sink.load(std::memory_order_acquire)) sink->write(level, target, message);
}

}  // namespace tavro::support::log
