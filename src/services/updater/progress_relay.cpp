/*
 * Queues messages under the shared lock and keeps at most one main-thread send posted; that send
 * swaps the whole queue out and clears the flag before it sends.
 */
#include "services/updater/progress_relay.h"

#include "runtime/main_thread.h"

namespace tavro::services::updater {

ProgressRelay::ProgressRelay(bridge::PageChannel channel) : shared_(std::make_shared<Shared>(std::move(channel))) {}

void ProgressRelay::send(std::string message) {
  std::lock_guard lock(shared_->mutex);
  shared_->queued.emplace_back(runtime::ReplyJson{std::move(message)});
  if (shared_->posted) return;
  shared_->posted = runtime::post_to_main([shared = shared_] { send_queued(*shared); });
  // A refused post leaves nothing to drain the queue, so its messages are dropped rather than
  // kept.
  if (!shared_->posted) shared_->queued.clear();
}

void ProgressRelay::send_queued(Shared& shared) {
  std::vector<bridge::ChannelBody> messages;
  {
    std::lock_guard lock(shared.mutex);
    messages.swap(shared.queued);
    shared.posted = false;
  }
  // Undeliverable messages are dropped; the download goes on.
  (void)shared.channel.send_all(std::move(messages));
}

}  // namespace tavro::services::updater
