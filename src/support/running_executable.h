#pragma once
#include <string>

#include "support/result.h"

namespace tavro::support {

// The file this process was started from (/proc/self/exe), or the system's text when it
// cannot be read.
Result<std::string> running_executable();

}  // namespace tavro::support
