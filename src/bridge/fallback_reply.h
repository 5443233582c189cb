#pragma once
// What the message fallback does with a call's reply: a callback script to evaluate, or a
// body for a reply channel.
#include <string>
#include <variant>

#include "bridge/reply_channel_seam.h"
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
using FallbackAction = std::variant<std::string, ReplyChannelBody>;

// `channel_available`: a reply channel can be used at all in this process.
FallbackAction plan_fallback_reply(const FallbackTarget& target, runtime::CommandReply reply, bool channel_available);

}  // namespace tavro::bridge
