#pragma once
#include "runtime/service.h"

namespace tavro::services {

// "tray": status icons a page puts in the desktop's tray, held in the application's table.
runtime::Service make_tray_service();

}  // namespace tavro::services
