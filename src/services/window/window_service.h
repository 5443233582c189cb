#pragma once
#include "runtime/service.h"

namespace tavro::services {

// The "window" page service. It brings the drag-region page script, which asks for
// "plugin:window|start_dragging" and "plugin:window|internal_toggle_maximize"; the window
// commands themselves are not part of this build, so every call of this service is
// answered "Command {command} not found".
runtime::Service make_window_service();

}  // namespace tavro::services
