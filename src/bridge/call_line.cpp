#include "bridge/call_line.h"

#include <utility>

namespace tavro::bridge {

CallLine::Ticket CallLine::enter() {
  places_.emplace_back();
  return front_ + places_.size() - 1;
}

void CallLine::ready(Ticket ticket, std::function<void()> run) {
  Place& place = places_.at(ticket - front_);
  place.run = std::move(run);
  place.ready = true;
  // A call run from here may make another ready; the loop below picks it up in its turn.
  if (running_) return;
  running_ = true;
  while (!places_.empty() && places_.front().ready) {
    auto next = std::move(places_.front().run);
    places_.pop_front();
    ++front_;
    next();
  }
  running_ = false;
}

}  // namespace tavro::bridge
