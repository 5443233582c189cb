/*
 * Implements the numbered page channel. Every copy shares one State. The State's atomic counter
 * gives each message its index, and its destructor runs when the last copy goes and sends the end
 * message carrying the next unused index.
 */
#include "bridge/page_channel.h"

#include "bridge/arguments.h"
#include "bridge/callback_script.h"
#include "bridge/json_text.h"
#include "bridge/page_bridge.h"

namespace tavro::bridge {

PageChannel::PageChannel(CallbackId id, ChannelPeer peer) : state_(std::make_shared<State>()) {
  state_->id = id;
  state_->peer = std::move(peer);
}

Status PageChannel::send(ChannelBody body) const {
  uint32_t index = state_->next_index.fetch_add(1);
  return send_channel_message(state_->peer, state_->id, index, std::move(body));
}

Status PageChannel::send_all(std::vector<ChannelBody> bodies) const {
  // The whole run of indexes is reserved in one step. With next_index at 5 and three bodies, first
  // is 5 and the counter moves to 8, so a send from another thread cannot take 5 to 7.
  uint32_t first = state_->next_index.fetch_add(uint32_t(bodies.size()));
  return send_channel_messages(state_->peer, state_->id, first, std::move(bodies));
}

Status PageChannel::send_json(const Json& value) const { return send(runtime::ReplyJson{dump_json(value)}); }

Status PageChannel::send_bytes(runtime::Bytes bytes) const { return send(runtime::ReplyBytes{std::move(bytes)}); }

// The end message's index equals the number of indexes ever taken. Its hand-over status is
// dropped, since a destructor has no caller to report to.
PageChannel::State::~State() {
  (void)peer.hand_over(callback_script(id, "{ end: true, index: " + std::to_string(next_index.load()) + " }"));
}

Result<PageChannel> read_page_channel(runtime::CommandCall& call, const PageBridge& bridge, std::string_view name) {
  auto id = read_channel_argument(call, name);
  if (!id) return fail(id.error());
  // The peer is bound to call.webview, the web view that made the call.
  return PageChannel(*id, bridge.channel_peer(call.app, call.webview));
}

}  // namespace tavro::bridge
