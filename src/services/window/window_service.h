#pragma once
#include "runtime/service.h"

namespace tavro::services {

// The "window" page service: the page moves, sizes, focuses, closes and asks about its
// window. Commands run on workers and hop to the main thread for every desktop operation.
// It brings the drag-region page script, whose presses ask for "start_dragging" and
// "internal_toggle_maximize".
runtime::Service make_window_service();

}  // namespace tavro::services
