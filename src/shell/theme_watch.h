#pragma once
// The desktop's colour scheme, followed through the portal's settings signal on the
// session bus. The current value is not read at start; the toolkit's setting applies
// until the first change.
#include <gio/gio.h>

#include <functional>
#include <optional>

namespace tavro::shell {

// The theme a SettingChanged signal's (namespace, key, value) parameters announce:
// true for dark (the value is the unsigned number 1), false for light, nullopt when the
// signal is about some other setting.
std::optional<bool> portal_theme_change(GVariant* parameters);

// Subscribes `on_change` to those signals on `bus`, for as long as the subscription whose id
// it returns lasts; it runs in the calling thread's main context.
guint subscribe_portal_theme(GDBusConnection* bus, std::function<void(bool dark)> on_change);

// The session bus's, once per process; `on_change` runs on the main thread. Without a session bus
// nothing is watched. Main thread.
void watch_portal_theme(std::function<void(bool dark)> on_change);

}  // namespace tavro::shell
