#pragma once
// The "__BRIDGE_CHANNEL__" service: a page fetches a parked channel message once. Its set-up
// also lets the message fallback send object and array results through reply channels.
#include "runtime/service.h"

namespace tavro::services {

runtime::Service make_channel_service();

}  // namespace tavro::services
