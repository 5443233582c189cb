#pragma once
#include "runtime/service.h"

namespace tavro::services {

// "image": pictures the page makes or decodes, held in the calling web view's table.
runtime::Service make_image_service();

}  // namespace tavro::services
