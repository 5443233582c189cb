/*
 * Maps item ids to weak page channels tagged with the label of the web view that registered them.
 * put() overwrites, and deliver() checks the owner, drops expired entries and sends the id.
 */
#include "services/menu/menu_channels.h"

namespace tavro::services::menu {

void MenuChannelMap::put(const std::string& id, const std::shared_ptr<bridge::PageChannel>& channel,
                         std::string webview_label) {
  std::lock_guard lock(mutex_);
  entries_[id] = Entry{channel, std::move(webview_label)};
}

bool MenuChannelMap::deliver(const std::string& id, const std::string& owner) {
  std::shared_ptr<bridge::PageChannel> channel;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    // An id another page reused must not carry this page's clicks to it.
    if (it->second.webview_label != owner) return false;
    channel = it->second.channel.lock();
    if (!channel) {
      entries_.erase(it);
      return false;
    }
  }
  // The send happens after the lock is released, holding its own strong reference to the channel.
  return channel->send_json(Json(id)).ok();
}

}  // namespace tavro::services::menu
