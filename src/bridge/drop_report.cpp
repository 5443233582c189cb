/*
 * Rate-limits the reports of dropped page messages. drop decides whether a message gets its own
 * line or joins a per-kind count, and due says when that count is to be summed up. summary, or
 * rest when the report ends, turns the count into one line through take. last_line_ anchors every
 * interval: each own line and each summary sets it.
 */
#include "bridge/drop_report.h"

#include <numeric>

namespace tavro::bridge {

namespace {

// Indexed by DropKind's value, so its order must follow kNotText, kNoKey, kWrongKey.
constexpr std::array<const char*, 3> kKindText = {
    "not text",
    "without the bridge key first",
    "with a wrong bridge key",
};

}  // namespace

bool DropReport::drop(Clock::time_point now, DropKind kind) {
  // A pending count blocks an own line even after the interval, so the summary always comes first.
  // With a 1 s interval: a drop at 0 s is written, a drop at 0.5 s is counted, a drop at 1.2 s is
  // still counted until a summary clears it.
  const bool quiet = !last_line_ || (now - *last_line_ >= interval_ && !due());
  if (quiet) {
    last_line_ = now;
    return true;
  }
  ++counted_[size_t(kind)];
  return false;
}

std::optional<DropReport::Clock::time_point> DropReport::due() const {
  // Counting only happens once last_line_ is set, so a nonzero total means the dereference below
  // has a value.
  if (std::accumulate(counted_.begin(), counted_.end(), uint64_t(0)) == 0) return std::nullopt;
  return *last_line_ + interval_;
}

std::optional<std::string> DropReport::summary(Clock::time_point now) {
  auto when = due();
  if (!when || now < *when) return std::nullopt;
  return take(now);
}

std::optional<std::string> DropReport::rest() {
  if (!due()) return std::nullopt;
  // Stamps with the previous line's time rather than a new time.
  return take(*last_line_);
}

std::optional<std::string> DropReport::take(Clock::time_point now) {
  uint64_t total = std::accumulate(counted_.begin(), counted_.end(), uint64_t(0));
  // Counts {2, 0, 1} give "dropped 3 more page messages: 2 not text, 1 with a wrong bridge key";
  // kinds with no count are left out.
  std::string line = "dropped " + std::to_string(total) + " more page message" + (total == 1 ? "" : "s") + ":";
  const char* separator = " ";
  for (size_t kind = 0; kind < counted_.size(); ++kind) {
    if (!counted_[kind]) continue;
    line += separator + std::to_string(counted_[kind]) + " " + kKindText[kind];
    separator = ", ";
  }
  counted_ = {};
  last_line_ = now;
  return line + "\n";
}

}  // namespace tavro::bridge
