/*
 * Turns an errno value into the text that failures carry, and refuses a text holding a NUL byte
 * with the EINVAL form of that text.
 */
#include "support/os_error.h"

#include <string.h>

#include <cerrno>

namespace tavro::support {

std::string os_error_text(int error_number) {
  // The untranslated description, whatever the user's locale.
  const char* description = strerrordesc_np(error_number);
  // A number with no description, such as 9999, gives "Unknown error 9999 (os error 9999)".
  std::string text = description ? description : "Unknown error " + std::to_string(error_number);
  return text + " (os error " + std::to_string(error_number) + ")";
}

Status refuse_embedded_nul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail(os_error_text(EINVAL));
  return {};
}

}  // namespace tavro::support
