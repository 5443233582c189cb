#pragma once
// Carries a download's progress messages from its thread to the page. The download thread
// only queues each message; the main thread, once per turn, sends everything queued since
// its last turn through the channel in one hand-over, each message still on its own. A
// download sends one message per read from the network, far more than the page needs
// evaluations for.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/page_channel.h"

namespace tavro::services::updater {

class ProgressRelay {
 public:
  explicit ProgressRelay(bridge::PageChannel channel);

  // Any thread, in the order the page is to get them. A message the event loop no longer
  // takes is dropped.
  void send(std::string message);

 private:
  struct Shared {
    explicit Shared(bridge::PageChannel c) : channel(std::move(c)) {}
    bridge::PageChannel channel;  // ends once the last queued message went out
    std::mutex mutex;
    std::vector<bridge::ChannelBody> queued;
    bool posted = false;  // a send of the queue waits on the main thread
  };
  static void send_queued(Shared& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace tavro::services::updater
