#include "shell/theme_watch.h"

#include <cstring>
#include <memory>

#include "support/gobject.h"

namespace tavro::shell {

std::optional<bool> portal_theme_change(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return std::nullopt;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &raw);
  GVariantPtr value(raw);
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0)
    return std::nullopt;
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(value.get()) == 1;
}

namespace {

using Callback = std::function<void(bool)>;

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
               gpointer data) {
  if (auto dark = portal_theme_change(parameters)) (*static_cast<Callback*>(data))(*dark);
}

// The bus the subscription lives on, kept for the life of the process. Main thread.
GObj<GDBusConnection>& watched_bus() {
  static GObj<GDBusConnection> bus;
  return bus;
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
  GErrorPtr error;
  GObj<GDBusConnection> bus(adopt_ref, g_bus_get_finish(result, out(error)));
  if (!bus) return;
  subscribe_portal_theme(bus.get(), std::move(*callback));
  watched_bus() = std::move(bus);
}

}  // namespace

guint subscribe_portal_theme(GDBusConnection* bus, std::function<void(bool dark)> on_change) {
  auto callback = std::make_unique<Callback>(std::move(on_change));
  // The subscription owns the callback from here on.
  return g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Settings", "SettingChanged", nullptr,
                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, callback.release(),
                                            &delete_owned<Callback>);
}

void watch_portal_theme(std::function<void(bool dark)> on_change) {
  static bool started = false;
  if (started) return;
  started = true;
  // Asynchronous: connecting to the bus must not hold up the first window. The callback
  // travels with the request and is taken back in on_bus.
  auto callback = std::make_unique<Callback>(std::move(on_change));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, callback.release());
}

}  // namespace tavro::shell
