/*
 * Lets a later launch reach the running client. It finds the session bus address, connects as a
 * bus client, and calls ExecuteCallback on the instance's object with its arguments and working
 * directory. A failed call is sorted into one of two outcomes: no owner, which lets this launch
 * take the name itself, or a plain failure. A timeout is kept apart from other failures, because
 * the call may still have been acted on.
 */
#include "services/single_instance/launch_forwarding.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "services/single_instance/instance_bus.h"
#include "support/utf8.h"

namespace tavro::services::single_instance {
namespace {

std::optional<std::string> session_bus_address() {
  // An empty variable counts as unset. Otherwise the socket "bus" under XDG_RUNTIME_DIR is used,
  // escaped for the address syntax; for example, "/tmp/r" gives "unix:path=/tmp/r/bus".
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || !*runtime_dir) return std::nullopt;
  std::string socket = std::string(runtime_dir) + "/bus";
  GCharPtr escaped(g_dbus_address_escape_value(socket.c_str()));
  return "unix:path=" + std::string(escaped.get());
}

std::string working_directory() {
  std::vector<char> buffer(256);
  // getcwd fails with ERANGE while the buffer is too small, so the size doubles (256, 512, 1024,
  // ...) until the path fits; any other error yields an empty directory.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "";  // deleted, or unreadable
    buffer.resize(buffer.size() * 2);
  }
  return support::to_valid_utf8(buffer.data());
}

// What the bus answers a call to a name nobody holds, when starting a service is not allowed.
bool names_no_owner(const GError* error) {
  // Local errors, such as a broken connection, are never taken as a missing owner.
  if (!g_dbus_error_is_remote_error(error)) return false;
  GCharPtr name(g_dbus_error_get_remote_error(error));
  return g_strcmp0(name.get(), "org.freedesktop.DBus.Error.NameHasNoOwner") == 0 ||
         g_strcmp0(name.get(), "org.freedesktop.DBus.Error.ServiceUnknown") == 0;
}

}  // namespace

GObj<GDBusConnection> connect_session_bus() {
  auto address = session_bus_address();
  if (!address) return {};
  return GObj<GDBusConnection>(adopt_ref, g_dbus_connection_new_for_address_sync(
      address->c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

Forwarding forward_launch(GDBusConnection* bus, const std::string& bus_name, const std::vector<std::string>& args) {
  GVariantBuilder argv;
  g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
  for (const auto& arg : args) g_variant_builder_add(&argv, "s", support::to_valid_utf8(arg).c_str());
  std::string cwd = working_directory();
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_sync(bus, bus_name.c_str(), instance_object_path(bus_name).c_str(),
                                                kInterface, kMethod, g_variant_new("(ass)", &argv, cwd.c_str()),
                                                nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, out(error)));
  // Any reply counts as handed over; its contents are not read.
  if (reply) return {Forwarding::handed_over, {}};
  return forwarding_failure(error);
}

Forwarding forwarding_failure(const GErrorPtr& error) {
  // The call went out and may have been acted on: only its answer is missing, so this
  // launch must not claim that nothing was handed over.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return {Forwarding::failed, "the running instance did not answer in time; it may still act on this launch"};
  std::string text = "failed to forward arguments to the running instance: " + error_text(error);
  return {names_no_owner(error.get()) ? Forwarding::no_owner : Forwarding::failed, std::move(text)};
}

}  // namespace tavro::services::single_instance
