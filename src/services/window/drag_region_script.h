#pragma once
// Presses on drag regions start a window drag, double presses toggle maximise.
#include <string_view>

namespace tavro::services {

std::string_view drag_region_script();

}  // namespace tavro::services
