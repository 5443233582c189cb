/*
 * Makes the first launch own the instance's bus name and serve later launches. Setup validates the
 * name and path, then registers the object on a fresh main context while that context is the
 * thread's default. It then asks the bus for the name, and only after that starts a detached
 * thread that runs the context, so calls are dispatched there. A launch that loses the race
 * forwards its arguments and exits. The owner's connection and name are kept in InstanceOwner so
 * the exit hook can release the name.
 */
#include "services/single_instance/single_instance_service.h"

#include <gio/gio.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "context/builtin_context.h"
#include "services/single_instance/instance_bus.h"
#include "services/single_instance/launch_forwarding.h"
#include "support/gobject.h"

namespace tavro::services::single_instance {
namespace {

constexpr guint32 kDoNotQueue = 4;  // never ALLOW_REPLACEMENT nor REPLACE_EXISTING
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;
constexpr guint32 kAlreadyOwner = 4;

// What the owner keeps for its whole life, shared by the setup and the exit hook; stored once.
struct InstanceOwner {
  // Makes the first successful claim the only one recorded, however often setup runs.
  std::once_flag stored;
  GObj<GDBusConnection> connection;
  std::string bus_name;
};

// Handed to the bus library for the life of the process once the object is registered.
struct Served {
  runtime::App* app;
  SecondInstanceHandler handler;
};

// Runs on the bus thread. Introspection is answered with the written-out text; every other call
// must be ExecuteCallback with (as, s).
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
    // The argument list is copied into a new string array owned by raw_argv, while cwd points into
    // parameters and stays valid only for this call.
    g_variant_get(parameters, "(^as&s)", &strv, &cwd);
    raw_argv.reset(strv);
  }
  std::vector<std::string> argv;
  for (gchar** a = raw_argv.get(); a && *a; ++a) argv.emplace_back(*a);
  runtime::App& app = *served->app;
  // The application sees the arguments before the handler does, and the caller gets its empty
  // reply only after both have run.
  app.later_launch(argv);
  if (served->handler) served->handler(app, argv, cwd);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

// Parses both interface descriptions once and keeps them for the process; a parse failure makes
// every lookup null, which setup reports as an error.
GDBusInterfaceInfo* interface_info(const char* name) {
  static GDBusNodeInfo* node = [] {
    std::string xml = std::string("<node>") + kIntrospectableXml + kInterfaceXml + "</node>";
    return g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  }();
  return node ? g_dbus_node_info_lookup_interface(node, name) : nullptr;
}

Status claim_instance_name(runtime::App& app, const GObj<GDBusConnection>& connection, InstanceOwner& owner,
                           SecondInstanceHandler handler) {
  const std::string name = instance_bus_name(app.context().config.identifier);
  const std::string path = instance_object_path(name);
  // Checked before the connection is looked at, so a bad identifier fails setup even without a
  // session bus.
  if (!g_dbus_is_name(name.c_str()) || !g_variant_is_object_path(path.c_str()))
    return fail("invalid bus name or object path: " + name + " " + path);

  if (!connection) return {};  // no session bus: run without the guard
  GErrorPtr error;

  // Calls are dispatched to the context current at registration: the bus thread's own.
  GMainContextPtr context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  // Served is handed to the registrations as their user data, and is freed here only when
  // registration fails.
  auto served = std::make_unique<Served>(Served{&app, std::move(handler)});
  std::vector<guint> registered;
  // Our own introspection answer first, so the bus library does not write one.
  for (const char* iface : {"org.freedesktop.DBus.Introspectable", kInterface}) {
    GDBusInterfaceInfo* info = interface_info(iface);
    if (!info) {
      error.reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the interface description does not parse"));
      break;
    }
    guint id = g_dbus_connection_register_object(connection.get(), path.c_str(), info, &kVTable, served.get(), nullptr,
                                                 out(error));
    // A failed registration leaves error set, which rolls back the registrations already made.
    if (id == 0) break;
    registered.push_back(id);
  }
  g_main_context_pop_thread_default(context.get());
  if (error) {
    for (guint id : registered) g_dbus_connection_unregister_object(connection.get(), id);
    return fail(error_text(error));
  }
  served.release();  // the registrations hold it from here on

  // A failed RequestName call, like an answer other than the ones handled below, leaves the client
  // running unguarded rather than failing setup.
  GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
  if (!reply) return {};
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer == kExists) {
    // Another launch got the name first, after this one's front found it free.
    Forwarding sent = forward_launch(connection.get(), name, app.launch_environment().args);
    if (sent.outcome != Forwarding::handed_over) return fail(sent.error);
    // Nothing to release: no window, web process or log exists yet.
    std::fflush(nullptr);
    // _Exit ends the process without running exit handlers or destructors, so stdio is flushed by
    // hand first.
    std::_Exit(0);
  }
  if (answer != kPrimaryOwner && answer != kAlreadyOwner) return {};

  std::call_once(owner.stored, [&] {
    owner.connection = connection;
    owner.bus_name = name;
  });
  // The thread owns the context and runs its loop for the rest of the process; it is never joined.
  std::thread([context = std::move(context)] {
    pthread_setname_np(pthread_self(), "single-instance");
    GMainLoopPtr loop(g_main_loop_new(context.get(), FALSE));
    g_main_loop_run(loop.get());
  }).detach();
  return {};
}

void release_instance_name(const InstanceOwner& owner) {
  // There is nothing to release when no name was claimed; the reply and any error are dropped.
  if (!owner.connection) return;
  GVariantPtr reply(g_dbus_connection_call_sync(owner.connection.get(), "org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", owner.bus_name.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

}  // namespace

runtime::Service make_single_instance_service(SecondInstanceHandler on_second_instance,
                                              GObj<GDBusConnection> session_bus) {
  // Shared by the setup and exit hooks, which outlive this call.
  auto owner = std::make_shared<InstanceOwner>();
  runtime::Service service;
  service.name = "single-instance";
  service.setup = [handler = std::move(on_second_instance), bus = std::move(session_bus),
                   owner](runtime::App& app) mutable { return claim_instance_name(app, bus, *owner, std::move(handler)); };
  service.on_exit = [owner](runtime::App&) { release_instance_name(*owner); };
  return service;
}

}  // namespace tavro::services::single_instance
