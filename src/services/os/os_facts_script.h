#pragma once
// `__BRIDGE_OS_PLUGIN_INTERNALS__` on `window`: the seven facts about the system, each a
// JSON string, fixed for the life of the process.
#include <string>
#include <string_view>

namespace tavro::services::os {

// The processor family this program was built for.
std::string_view build_arch();

std::string os_facts_script(std::string_view version);

}  // namespace tavro::services::os
