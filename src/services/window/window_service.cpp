#include "services/window/window_service.h"

#include <string>

#include "services/window/drag_region_script.h"

namespace tavro::services {

runtime::Service make_window_service() {
  return runtime::Service{.name = "window", .page_script = std::string(drag_region_script())};
}

}  // namespace tavro::services
