#pragma once
#include <string_view>

namespace tavro::services::opener {

// The opener's page script: a click that would open a web, mail or phone link in a new
// window (target "_blank", or Ctrl or Shift held) goes to the desktop through open_url.
std::string_view link_click_script();

}  // namespace tavro::services::opener
