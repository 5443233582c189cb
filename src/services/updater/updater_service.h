#pragma once
// The "updater" service: the page checks for, downloads and installs signed releases.
#include "runtime/service.h"

namespace tavro::services {

runtime::Service make_updater_service();

}  // namespace tavro::services
