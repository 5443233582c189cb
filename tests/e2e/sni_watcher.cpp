// A stand-in for the desktop tray's StatusNotifierWatcher on the test's private session
// bus. It accepts every item and host and prints "READY" once it owns its name, then one
// line "REGISTERED <sender> <argument>" for each item registration.
#include <gio/gio.h>

#include <cstdio>

namespace {

// Introspection data for the one interface registered below; only the two methods and the property
// getter have handlers.
constexpr char kXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Owns its strings through g_free; created in main before any callback can run.
GPtrArray* items;

// Every method call gets an empty reply, so a host registration is acknowledged but not recorded.
void on_call(GDBusConnection* bus, const char* sender, const char* path, const char* interface, const char* method,
             GVariant* args, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    // "&s" borrows the string from args, which is why it is copied before being stored.
    g_variant_get(args, "(&s)", &service);
    std::printf("REGISTERED %s %s\n", sender, service);
    // Flushed at once so a parent reading a pipe sees each line as it happens.
    std::fflush(stdout);
    // An argument starting with "/" is an object path, so it is stored as sender plus path, such
    // as ":1.42/StatusNotifierItem"; the signal carries this stored form, while the printed line
    // shows the raw argument.
    g_ptr_array_add(items, service[0] == '/' ? g_strconcat(sender, service, nullptr) : g_strdup(service));
    g_dbus_connection_emit_signal(bus, nullptr, path, interface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", static_cast<char*>(items->pdata[items->len - 1])), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) {
  if (g_strcmp0(name, "RegisteredStatusNotifierItems") == 0)
    return g_variant_new_strv(reinterpret_cast<const char* const*>(items->pdata), items->len);
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  // Any other property, here only ProtocolVersion, reads as 0.
  return g_variant_new_int32(0);
}

// With no set-property handler, every property is read-only.
const GDBusInterfaceVTable kVtable = {on_call, on_get, nullptr, {}};

// Runs on connection, before the name is acquired, so the object is already served when READY
// appears.
void on_bus(GDBusConnection* bus, const char*, gpointer data) {
  auto* node = static_cast<GDBusNodeInfo*>(data);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &kVtable, nullptr, nullptr,
                                    nullptr);
}

void on_name(GDBusConnection*, const char*, gpointer) {
  std::printf("READY\n");
  std::fflush(stdout);
}

// With DO_NOT_QUEUE, a name already owned elsewhere lands here instead of waiting; _Exit skips
// exit handlers.
void on_lost(GDBusConnection*, const char*, gpointer) {
  std::fprintf(stderr, "could not own org.kde.StatusNotifierWatcher\n");
  std::_Exit(1);
}

}  // namespace

int main() {
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus,
                 on_name, on_lost, node, nullptr);
  // Runs until the process is killed or exits through on_lost.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
