#include "services/single_instance/single_instance_service.h"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "context/builtin_context.h"
#include "runtime/launch_environment.h"
#include "services/deep_link/deep_link_service.h"
#include "services/single_instance/instance_bus.h"
#include "support/gobject.h"
#include "support/utf8.h"

namespace tavro::services::single_instance {
namespace {

constexpr guint32 kDoNotQueue = 4;  // never ALLOW_REPLACEMENT nor REPLACE_EXISTING
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;
constexpr guint32 kAlreadyOwner = 4;

// What the owner keeps for its whole life; stored once.
struct InstanceOwner {
  std::once_flag stored;
  GObj<GDBusConnection> connection;
  std::string bus_name;
};

// Handed to the bus library for the life of the process.
struct Served {
  runtime::App* app;
  SecondInstanceHandler handler;
};

std::string take_error(GError* error) {
  GErrorPtr owned(error);
  return owned ? owned->message : "unknown error";
}

// The variable, else the socket under the runtime directory. Never a bus started on
// demand: with neither, the client runs unguarded.
std::optional<std::string> session_bus_address() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || !*runtime_dir) return std::nullopt;
  std::string socket = std::string(runtime_dir) + "/bus";
  GCharPtr escaped(g_dbus_address_escape_value(socket.c_str()));
  return "unix:path=" + std::string(escaped.get());
}

std::string working_directory() {
  std::vector<char> buffer(256);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "";  // deleted, or unreadable
    buffer.resize(buffer.size() * 2);
  }
  return support::to_valid_utf8(buffer.data());
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* served = static_cast<Served*>(data);
  if (g_strcmp0(interface, "org.freedesktop.DBus.Introspectable") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", instance_introspection().c_str()));
    return;
  }
  // The bus library checks the signature against the interface; this guards the rest.
  if (g_strcmp0(method, kMethod) != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "expected arguments (as, s)");
    return;
  }
  GStrvPtr raw_argv;
  const gchar* cwd = nullptr;
  {
    gchar** strv = nullptr;
    g_variant_get(parameters, "(^as&s)", &strv, &cwd);
    raw_argv.reset(strv);
  }
  std::vector<std::string> argv;
  for (gchar** a = raw_argv.get(); a && *a; ++a) argv.emplace_back(*a);
  runtime::App& app = *served->app;
  if (app.find_service("deep-link")) deep_link::take_launch_url(app, argv);
  if (served->handler) served->handler(app, argv, cwd);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

GDBusInterfaceInfo* interface_info(const char* name) {
  static GDBusNodeInfo* node = [] {
    std::string xml = std::string("<node>") + kIntrospectableXml + kInterfaceXml + "</node>";
    return g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  }();
  return node ? g_dbus_node_info_lookup_interface(node, name) : nullptr;
}

// The later launch's side: hand over the command line and working directory, then end.
Status forward_to_running_instance(runtime::App& app, const std::string& address, const std::string& name,
                                   const std::string& path) {
  GError* error = nullptr;
  GObj<GDBusConnection> connection(adopt_ref, g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection) return fail(take_error(error));

  GVariantBuilder argv;
  g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
  for (const auto& arg : app.launch_environment().args)
    g_variant_builder_add(&argv, "s", support::to_valid_utf8(arg).c_str());
  std::string cwd = working_directory();
  GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), name.c_str(), path.c_str(), kInterface, kMethod,
                                                g_variant_new("(ass)", &argv, cwd.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &error));
  if (!reply) return fail("failed to forward arguments to the running instance: " + take_error(error));
  // Nothing to release: no window, web process or log exists yet.
  std::fflush(nullptr);
  std::_Exit(0);
}

Status claim_instance_name(runtime::App& app, SecondInstanceHandler handler) {
  const std::string name = instance_bus_name(app.context().config.identifier);
  const std::string path = instance_object_path(name);
  if (!g_dbus_is_name(name.c_str()) || !g_variant_is_object_path(path.c_str()))
    return fail("invalid bus name or object path: " + name + " " + path);

  auto address = session_bus_address();
  if (!address) return {};  // no session bus: run without the guard
  GError* error = nullptr;
  GObj<GDBusConnection> connection(adopt_ref, g_dbus_connection_new_for_address_sync(
      address->c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection) {
    g_clear_error(&error);
    return {};
  }

  // Calls are dispatched to the context current at registration: the bus thread's own.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto* served = new Served{&app, std::move(handler)};
  // Our own introspection answer first, so the bus library does not write one.
  for (const char* iface : {"org.freedesktop.DBus.Introspectable", kInterface}) {
    GDBusInterfaceInfo* info = interface_info(iface);
    if (!info) {
      error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the interface description does not parse");
      break;
    }
    if (!g_dbus_connection_register_object(connection.get(), path.c_str(), info, &kVTable, served, nullptr, &error))
      break;
  }
  g_main_context_pop_thread_default(context);
  if (error) {
    g_main_context_unref(context);
    return fail(take_error(error));
  }

  GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
  if (!reply) {
    g_clear_error(&error);
    g_main_context_unref(context);
    return {};
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer == kExists) {
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return forward_to_running_instance(app, *address, name, path);
  }
  if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
    g_main_context_unref(context);
    return {};
  }

  auto& owner = app.state<InstanceOwner>();
  std::call_once(owner.stored, [&] {
    owner.connection = connection;
    owner.bus_name = name;
  });
  std::thread([context] {
    pthread_setname_np(pthread_self(), "single-instance");
    GMainLoopPtr loop(g_main_loop_new(context, FALSE));
    g_main_loop_run(loop.get());
  }).detach();
  return {};
}

void release_instance_name(runtime::App& app) {
  auto& owner = app.state<InstanceOwner>();
  if (!owner.connection) return;
  GVariantPtr reply(g_dbus_connection_call_sync(owner.connection.get(), "org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", owner.bus_name.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

}  // namespace

runtime::Service make_single_instance_service(SecondInstanceHandler on_second_instance) {
  runtime::Service service;
  service.name = "single-instance";
  service.setup = [handler = std::move(on_second_instance)](runtime::App& app) mutable {
    return claim_instance_name(app, std::move(handler));
  };
  service.on_exit = release_instance_name;
  return service;
}

}  // namespace tavro::services::single_instance
