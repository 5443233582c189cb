#pragma once
// `path` on the bridge's `plugins`: the separator and the delimiter.
#include <string_view>

namespace tavro::services {

std::string_view path_facts_script();

}  // namespace tavro::services
