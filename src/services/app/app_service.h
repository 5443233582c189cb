#pragma once
#include "runtime/service.h"

namespace tavro::services {

// "app": the program's identity for the page.
runtime::Service make_app_service();

}  // namespace tavro::services
