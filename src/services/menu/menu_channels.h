#pragma once
// Which page channel hears the activations of which item id. The item itself keeps its
// channel alive, so the page gets the channel's end once the item is gone.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/page_channel.h"

namespace tavro::services::menu {

class MenuChannelMap {
 public:
  // Replaces an earlier registration of the same id.
  void put(const std::string& id, const std::shared_ptr<bridge::PageChannel>& channel, std::string webview_label);
  // Sends the id, as a JSON string, on the channel registered for it, when that channel
  // belongs to `owner` (the web view whose page made the item); false when nothing was sent.
  bool deliver(const std::string& id, const std::string& owner);

 private:
  struct Entry {
    std::weak_ptr<bridge::PageChannel> channel;
    std::string webview_label;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace tavro::services::menu
