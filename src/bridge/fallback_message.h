#pragma once
// The JSON object a page posts to the "ipc" message handler when the command scheme is
// unavailable to it.
#include <string>
#include <string_view>

#include "bridge/wire_values.h"
#include "support/headers.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::bridge {

struct FallbackMessage {
  std::string cmd;
  CallbackId callback = 0;
  CallbackId error = 0;
  Json payload;
  support::Headers headers;                // from options.headers
  bool custom_protocol_ipc_blocked = false;  // from options.customProtocolIpcBlocked
  std::string key;                         // __BRIDGE_INVOKE_KEY__
  size_t text_bytes = 0;                   // of the whole message, which the payload's memory grows with
};

// Fails with a description of the first fault; header entries that are not a valid name
// and a visible-ASCII value fail with "invalid header `{name}` `{value}`".
Result<FallbackMessage> parse_fallback_message(std::string_view text);

}  // namespace tavro::bridge
