#pragma once
// Channels to one function of a page. A PageChannel numbers its messages and, when the
// last copy goes away, sends one end message; a ReplyChannel carries a single result.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "bridge/channel_send.h"
#include "runtime/command.h"
#include "support/json.h"

namespace tavro::bridge {

class PageBridge;

class PageChannel {
 public:
  PageChannel(CallbackId id, ChannelPeer peer);
  CallbackId id() const { return state_->id; }

  // Any thread. The index is taken even when the send fails.
  Status send(ChannelBody body) const;
  Status send_json(const Json& value) const;
  Status send_bytes(runtime::Bytes bytes) const;
  // Several messages, in order, in one hand-over to the web view (see send_channel_messages).
  Status send_all(std::vector<ChannelBody> bodies) const;

 private:
  struct State {
    CallbackId id;
    ChannelPeer peer;
    std::atomic<uint32_t> next_index{0};
    ~State();  // the end message, after the last message
  };
  std::shared_ptr<State> state_;
};

class ReplyChannel {
 public:
  ReplyChannel(CallbackId id, ChannelPeer peer) : id_(id), peer_(std::move(peer)) {}
  Status send(ChannelBody body) const { return send_channel_message(peer_, id_, std::nullopt, std::move(body)); }

 private:
  CallbackId id_;
  ChannelPeer peer_;
};

// A channel argument of `call` ("__CHANNEL__:" and an id) bound to the calling web view.
Result<PageChannel> read_page_channel(runtime::CommandCall& call, const PageBridge& bridge, std::string_view name);

}  // namespace tavro::bridge
