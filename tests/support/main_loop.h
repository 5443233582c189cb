#pragma once
// Runs the default main context on the test's thread, as the application's loop would,
// until `done` holds or `seconds` have passed. It sleeps between events, so whatever makes
// `done` true must come through the context or wake it.
#include <glib.h>

#include "support/gobject.h"

namespace tavro::test {

// Only a failing test waits this long. Under the sanitizers with full stacks, on a machine
// whose cores are busy with other work, a step that takes a second on a quiet machine has
// been seen to take more than ten.
inline constexpr guint kEventLimitSeconds = 180;

template <class Done>
bool run_main_context_until(Done done, guint seconds = kEventLimitSeconds) {
  bool expired = false;
  GHandle<GSource, g_source_unref> guard(g_timeout_source_new_seconds(seconds));
  g_source_set_callback(
      guard.get(), [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired, nullptr);
  g_source_attach(guard.get(), nullptr);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(guard.get());
  return done();
}

}  // namespace tavro::test
