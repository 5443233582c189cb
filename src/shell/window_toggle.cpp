#include "shell/window_toggle.h"

#include "runtime/main_thread.h"
#include "runtime/window_focus.h"
#include "shell/presence.h"
#include "shell/setup_hook.h"

namespace tavro::shell {

void toggle_main_window(runtime::App& app, services::global_shortcut::ShortcutState state) {
  if (state != services::global_shortcut::ShortcutState::Pressed) return;
  auto window = app.window(kMainLabel);
  if (!window) return;
  // A query that fails counts as "no", so the shortcut rather shows than hides.
  bool visible = runtime::query_on_main([window] { return window->is_visible(); }).value_or(false);
  // Asked of the X server: the key grab that brought us here takes the toolkit's focus away.
  bool focused = runtime::query_on_main([window] { return runtime::has_input_focus(*window); }).value_or(false);
  if (visible && focused) {
    runtime::run_on_main([window] { window->hide(); });
    return;
  }
  bring_main_window_forward(app);
}

}  // namespace tavro::shell
