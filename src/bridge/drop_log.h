#pragma once
// Writes what a DropReport lets through to standard error. A timer on the main loop writes
// a held count once it is due, whether or not more drops come. Main thread only.
#include <functional>
#include <string>

#include "bridge/drop_report.h"

namespace tavro::bridge {

class DropLog {
 public:
  using Write = std::function<void(const std::string&)>;

  // `write` takes each line, standard error by default.
  explicit DropLog(DropReport::Clock::duration interval = std::chrono::seconds(1), Write write = {});
  DropLog(const DropLog&) = delete;
  DropLog& operator=(const DropLog&) = delete;
  ~DropLog();

  // A refused message or call, with the line that tells of it on its own.
  void dropped(DropKind kind, const std::string& line);

  // Writes a held count at once, due or not: for when the loop that would write it ends.
  void flush();

 private:
  void settle(DropReport::Clock::time_point now);
  static int on_timer(void* data);

  DropReport report_;
  Write write_;
  unsigned timer_ = 0;
};

}  // namespace tavro::bridge
