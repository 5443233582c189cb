#pragma once
// Ctrl+Shift+Space: hide the window `main` when it is visible and focused, otherwise bring
// it forward.
#include "runtime/app.h"
#include "services/global_shortcut/shortcut.h"

namespace tavro::shell {

// Called on the key-grab thread; only a press acts, so a held combination toggles once. It
// posts the toggle to the main thread and returns without waiting.
void toggle_main_window(runtime::App& app, services::global_shortcut::ShortcutState state);

}  // namespace tavro::shell
