/*
 * Derives where the single instance is found on the session bus and what its object answers to
 * introspection. The bus name is the identifier with ".SingleInstance" appended, and the object
 * path is built from that name. The interface text is shared between the full introspection answer
 * and the descriptions the service registers, so both describe the same methods.
 */
#include "services/single_instance/instance_bus.h"

namespace tavro::services::single_instance {

std::string instance_bus_name(std::string_view app_identifier) {
  return std::string(app_identifier) + ".SingleInstance";
}

// For "a.b-c.SingleInstance" this gives "/a/b_c/SingleInstance". An empty name gives "/", and a
// name starting with "." gets no extra slash, since the dot has already become one.
std::string instance_object_path(std::string_view bus_name) {
  std::string path(bus_name);
  for (char& c : path)
    if (c == '.') c = '/';
  for (char& c : path)
    if (c == '-') c = '_';
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// Declares ExecuteCallback with the later launch's argument list and working directory;
// on_method_call checks incoming parameters against the same (as, s) shape.
const char kInterfaceXml[] =
    "  <interface name=\"org.SingleInstance.DBus\">\n"
    "    <method name=\"ExecuteCallback\">\n"
    "      <arg name=\"argv\" type=\"as\" direction=\"in\"/>\n"
    "      <arg name=\"cwd\" type=\"s\" direction=\"in\"/>\n"
    "    </method>\n"
    "  </interface>\n";

const char kIntrospectableXml[] =
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

// Lists the peer and properties interfaces besides the two served ones, with the served interface
// last before the closing node tag.
std::string instance_introspection() {
  // Written out rather than generated, so the interface reads exactly as peers expect.
  return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
         "<node>\n" +
         std::string(kIntrospectableXml) +
         "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
         "    <method name=\"Ping\"/>\n"
         "    <method name=\"GetMachineId\">\n"
         "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
         "    </method>\n"
         "  </interface>\n"
         "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
         "    <method name=\"Get\">\n"
         "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
         "    </method>\n"
         "    <method name=\"GetAll\">\n"
         "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"props\" type=\"a{sv}\" direction=\"out\"/>\n"
         "    </method>\n"
         "    <method name=\"Set\">\n"
         "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
         "    </method>\n"
         "    <signal name=\"PropertiesChanged\">\n"
         "      <arg name=\"interface_name\" type=\"s\"/>\n"
         "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
         "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
         "    </signal>\n"
         "  </interface>\n" +
         kInterfaceXml + "</node>\n";
}

}  // namespace tavro::services::single_instance
