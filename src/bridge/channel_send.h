#pragma once
// How one channel message reaches its page: small ones inside a callback script, large
// ones parked in the store and fetched by the page over the command scheme, so that big
// data never travels inside script text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/channel_store.h"
#include "bridge/wire_values.h"
#include "support/result.h"

namespace tavro::bridge {

inline constexpr size_t kInlineJsonLimit = 8191;   // bytes of JSON text
inline constexpr size_t kInlineBytesLimit = 1023;  // raw bytes (about four characters each inline)

inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";

// The web view a channel writes to.
struct ChannelPeer {
  std::string label;
  std::function<Status(const std::string& script)> hand_over;
  std::function<bool()> still_current;  // still the web view that has this label
  std::shared_ptr<ChannelDataStore> store;
};

// Sends `body` to callback `id`. With an index the page gets { message, index } (a page
// channel); without, the bare value (a reply channel). A large body whose web view is gone
// is dropped and counts as sent.
Status send_channel_message(const ChannelPeer& peer, CallbackId id, std::optional<uint32_t> index, ChannelBody body);

// Sends `bodies` as page-channel messages numbered from `first_index`, in one hand-over:
// the page gets each on its own, as from send_channel_message. A message that cannot be
// made is left out and the first such failure returned; the others still go.
Status send_channel_messages(const ChannelPeer& peer, CallbackId id, uint32_t first_index,
                             std::vector<ChannelBody> bodies);

// The page's half of a parked message: fetch it once, then hand it to the callback.
std::string channel_fetch_script(uint32_t data_id, CallbackId id, std::optional<uint32_t> index);

}  // namespace tavro::bridge
