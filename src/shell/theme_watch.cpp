#include "shell/theme_watch.h"

#include <cstring>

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

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  GErrorPtr error(raw);
  auto* callback = static_cast<Callback*>(data);
  if (!bus) {
    delete callback;
    return;
  }
  // Kept for the life of the process, like the subscription.
  g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Settings", "SettingChanged",
                                     nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_signal, callback, nullptr);
}

}  // namespace

void watch_portal_theme(std::function<void(bool dark)> on_change) {
  static bool started = false;
  if (started) return;
  started = true;
  // Asynchronous: connecting to the bus must not hold up the first window.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Callback(std::move(on_change)));
}

}  // namespace tavro::shell
