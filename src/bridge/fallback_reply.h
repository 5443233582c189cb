#pragma once
// What the message fallback does with a call's reply: a callback script to evaluate, or a
// body for a reply channel.
#include <memory>
#include <string>
#include <variant>

#include "bridge/channel_send.h"
#include "bridge/wire_values.h"
#include "runtime/command.h"

namespace tavro::bridge {

struct FallbackTarget {
  std::string command;
  CallbackId callback = 0;
  CallbackId error = 0;
  bool custom_protocol_ipc_blocked = false;
};

// Either the script to evaluate, or the body to send through a reply channel to `callback`.
using FallbackAction = std::variant<std::string, ChannelBody>;

FallbackAction plan_fallback_reply(const FallbackTarget& target, runtime::CommandReply reply);

// The reply sink of one fallback call to the web view `peer`: scripts are handed to it, and
// structured results go through a reply channel to it. A result that cannot be sent still
// settles the call, as an error.
std::shared_ptr<runtime::CommandResponder> make_fallback_responder(ChannelPeer peer, FallbackTarget target);

}  // namespace tavro::bridge
