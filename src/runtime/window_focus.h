#pragma once
// Whether a window holds the keyboard focus as the X server sees it. Unlike the toolkit's
// notion of an active window, this stays true while another client (a global shortcut's
// key grab, say) briefly holds the keyboard.
#include "runtime/window.h"

namespace tavro::runtime {

// Main thread only. Not on X11: the toolkit's answer.
bool has_input_focus(const Window& window);

}  // namespace tavro::runtime
