#pragma once
// Accelerator texts such as "CmdOrCtrl+Shift+S" or "F11", read into a GDK key and
// modifiers. Modifiers and named keys are matched without regard to case.
#include <gdk/gdk.h>

#include <string_view>

#include "support/result.h"

namespace tavro::services::menu {

struct Accelerator {
  guint key = 0;  // a GDK key value, letters in lower case
  GdkModifierType mods = GdkModifierType(0);
  bool operator==(const Accelerator&) const = default;
};

// The failure text names the part that could not be read.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tavro::services::menu
