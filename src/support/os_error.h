#pragma once
#include <string>

namespace tavro::support {

// "No such file or directory (os error 2)": the system's description of an errno value
// with its number, the form every file or directory failure reaches the page in.
std::string os_error_text(int error_number);

}  // namespace tavro::support
