#include "services/window/window_service.h"

#include <string>

#include "bridge/page_scripts.h"

namespace tavro::services {

runtime::Service make_window_service() {
  return runtime::Service{.name = "window", .page_script = std::string(bridge::drag_region_script())};
}

}  // namespace tavro::services
