#pragma once
// The "event" service: listen, unlisten, emit and emit_to for pages, all asynchronous.
#include "runtime/service.h"

namespace tavro::services {

runtime::Service make_event_service();

}  // namespace tavro::services
