#pragma once
// The calls of one web view, in the order their requests arrived. A call may become ready
// after those behind it (its body parsed on a worker); they wait for it. A call with none
// waiting ahead of it runs the moment it is ready, where it was made ready. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>

namespace tavro::bridge {

class CallLine {
 public:
  using Ticket = uint64_t;

  // A place at the back of the line. Every ticket must be made ready exactly once, or the
  // calls behind it never run.
  Ticket enter();

  // Gives the place its work; runs it, and every ready call behind it, once no call ahead
  // of it is still waiting.
  void ready(Ticket ticket, std::function<void()> run);

  // No call waits, and none is running from here.
  bool empty() const { return places_.empty() && !running_; }

 private:
  struct Place {
    std::function<void()> run;
    bool ready = false;
  };
  std::deque<Place> places_;
  Ticket front_ = 0;  // the ticket of places_.front()
  bool running_ = false;
};

}  // namespace tavro::bridge
