/*
 * Supplies the page script that publishes the POSIX path separator and delimiter.
 */
#include "services/path/path_script.h"

namespace tavro::services {

std::string_view path_facts_script() {
  return R"JS(Object.defineProperty(window.__BRIDGE_INTERNALS__.plugins, "path", {
  value: { sep: "/", delimiter: ":" },
});
)JS";
}

}  // namespace tavro::services
