#pragma once
// What the message handler drops, told on standard error without letting a flood of posts
// flood the log: the first message's own line, then at most one line an interval that
// counts what was dropped meanwhile. Pure: the time is handed in.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavro::bridge {

enum class DropKind { kNotText, kNoKey, kWrongKey };

class DropReport {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DropReport(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  // A message dropped at `now`. True when its own line is to be written now; otherwise it
  // is counted for a later summary.
  bool drop(Clock::time_point now, DropKind kind);

  // When the counted messages are to be summed up; nothing while none is counted.
  std::optional<Clock::time_point> due() const;

  // The line that sums up the counted messages, once it is due at `now`.
  std::optional<std::string> summary(Clock::time_point now);

  // The same whether due or not: for a report that ends.
  std::optional<std::string> rest();

 private:
  std::optional<std::string> take(Clock::time_point now);

  Clock::duration interval_;
  std::optional<Clock::time_point> last_line_;
  std::array<uint64_t, 3> counted_{};
};

}  // namespace tavro::bridge
