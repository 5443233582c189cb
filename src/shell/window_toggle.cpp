#include "shell/window_toggle.h"

#include "runtime/main_thread.h"
#include "runtime/window_focus.h"
#include "shell/presence.h"
#include "shell/setup_hook.h"

namespace tavro::shell {

namespace {

void toggle_on_main(runtime::App& app) {
  TAVRO_MAIN_THREAD_ONLY();
  auto window = app.window(kMainLabel);
  if (!window) return;
  // Asked of the X server: the key grab that brought us here takes the toolkit's focus away.
  if (window->is_visible() && runtime::has_input_focus(*window)) {
    window->hide();
    return;
  }
  bring_main_window_forward(app);
}

}  // namespace

void toggle_main_window(runtime::App& app, services::global_shortcut::ShortcutState state) {
  if (state != services::global_shortcut::ShortcutState::Pressed) return;
  // Decided and done on the main thread. The key-grab thread only posts: were it to wait
  // for the main thread, a registration there (which waits for the key-grab thread) would
  // leave each waiting for the other.
  runtime::run_on_main([&app] { toggle_on_main(app); });
}

}  // namespace tavro::shell
