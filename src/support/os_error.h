#pragma once
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavro::support {

// "No such file or directory (os error 2)": the system's description of an errno value
// with its number, the form every file or directory failure reaches the page in.
std::string os_error_text(int error_number);

// The system reads a path or an argument only up to its first NUL, so a text holding one
// would reach it as another: refused with the text of EINVAL.
Status refuse_embedded_nul(std::string_view text);

}  // namespace tavro::support
