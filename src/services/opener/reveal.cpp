#include "services/opener/reveal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "support/gobject.h"
#include "support/os_error.h"
#include "support/thread_role.h"

namespace tavro::services::opener {
namespace {

constexpr char kConvertFailure[] = "Failed to convert path to file:// url";

// A path with an embedded NUL is refused first, since realpath would read only up to it; a path
// that does not exist fails with the system's text for errno.
Result<std::string> canonical(const std::string& path) {
  if (Status whole = support::refuse_embedded_nul(path); !whole) return fail(whole.error());
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), free);
  if (!real) return fail(support::os_error_text(errno));
  return std::string(real.get());
}

std::string bus_error_text(const GErrorPtr& error) { return error_text(error, "the message bus call failed"); }

// The second ShowItems argument is the startup id, sent empty; a timeout of -1 uses the bus
// default.
Status show_items(GDBusConnection* bus, const std::vector<std::string>& uris) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
  if (!reply) return fail(bus_error_text(error));
  return {};
}

// The portal opens the folder of what the descriptor names. O_PATH: opening reads
// nothing, so a FIFO or a device cannot block us.
Status open_directory(GDBusConnection* bus, const std::string& path) {
  // g_unix_fd_list_append stores its own duplicate of the descriptor, so the local one is closed
  // right after, whether or not the append worked.
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return fail(support::os_error_text(errno));
  GObj<GUnixFDList> fds(adopt_ref, g_unix_fd_list_new());
  GErrorPtr error;
  int index = g_unix_fd_list_append(fds.get(), fd, out(error));
  close(fd);
  if (index < 0) return fail(bus_error_text(error));
  // The floating options value is taken by "@a{sv}" in g_variant_new, and the "h" argument is the
  // index into the fd list, not the descriptor itself.
  GVariant* options = g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
  GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
      "OpenDirectory", g_variant_new("(sh@a{sv})", "", index, options), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      fds.get(), nullptr, nullptr, out(error)));
  if (!reply) return fail(bus_error_text(error));
  return {};
}

}  // namespace

// Every path must canonicalise before the bus is contacted; the first failure ends the call.
Status reveal_in_file_manager(const std::vector<std::string>& paths) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  std::vector<std::string> resolved;
  for (const auto& path : paths) {
    TAVRO_TRY(auto real, canonical(path));
    resolved.push_back(std::move(real));
  }
  GErrorPtr error;
  GObj<GDBusConnection> bus(adopt_ref, g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
  if (!bus) return fail(bus_error_text(error));

  std::vector<std::string> uris;
  for (const auto& path : resolved) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) return fail(kConvertFailure);
    uris.emplace_back(uri.get());
  }
  Status shown = show_items(bus.get(), uris);
  // With an empty list, a failed ShowItems has no first item to pass to the portal, so its error
  // is returned.
  if (shown || resolved.empty()) return shown;
  return open_directory(bus.get(), resolved.front());
}

}  // namespace tavro::services::opener
