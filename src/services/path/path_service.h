#pragma once
#include "runtime/service.h"

namespace tavro::services {

// "path": path arithmetic and well-known directories for the page.
runtime::Service make_path_service();

}  // namespace tavro::services
