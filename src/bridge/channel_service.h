#pragma once
// The "__BRIDGE_CHANNEL__" service: a page fetches a parked channel message once. Its set-up
// also lets the message fallback send object and array results through reply channels.
#include <string_view>

#include "bridge/channel_store.h"
#include "runtime/service.h"
#include "support/headers.h"

namespace tavro::bridge {

// The body parked for `label` under the id in the "Bridge-Channel-Id" header, taken out.
Result<ChannelBody> fetch_channel_data(ChannelDataStore& store, std::string_view label,
                                       const support::Headers& headers);

runtime::Service make_channel_service();

}  // namespace tavro::bridge
