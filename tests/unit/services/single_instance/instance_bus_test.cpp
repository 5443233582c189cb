/*
 * Checks the D-Bus naming and interface of the single-instance bus: the well-known name derived
 * from an application id, the object path derived from that name, and the introspection XML. GDBus
 * must parse that XML into one interface with exactly one method, which takes an array of strings
 * and a string.
 */
#include "services/single_instance/instance_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace tavro::services::single_instance {
namespace {

TEST(InstanceBus, NameAndObjectPath) {
  EXPECT_EQ(instance_bus_name("app.tavro.desktop"), "app.tavro.desktop.SingleInstance");
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"app.tavro.desktop.SingleInstance", "/app/tavro/desktop/SingleInstance"},
      {"com.my-app.Thing", "/com/my_app/Thing"},
      {".lead.dot", "/lead/dot"},
      {"plain", "/plain"},
  };
  // Dots become slashes, a hyphen becomes an underscore, and a leading dot adds no empty segment,
  // so "com.my-app.Thing" gives "/com/my_app/Thing".
  for (const auto& c : cases) EXPECT_EQ(instance_object_path(c.name), c.path) << c.name;
}

TEST(InstanceBus, IntrospectionParsesAndDescribesTheOneMethod) {
  std::string xml = instance_introspection();
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  ASSERT_TRUE(node) << error->message;
  GDBusInterfaceInfo* iface = g_dbus_node_info_lookup_interface(node, kInterface);
  ASSERT_TRUE(iface);
  // GDBus info arrays end in a null entry, so a null second slot means exactly one method.
  ASSERT_TRUE(iface->methods && iface->methods[0] && !iface->methods[1]);
  GDBusMethodInfo* method = iface->methods[0];
  EXPECT_STREQ(method->name, kMethod);
  ASSERT_TRUE(method->in_args[0] && method->in_args[1] && !method->in_args[2]);
  EXPECT_STREQ(method->in_args[0]->signature, "as");
  EXPECT_STREQ(method->in_args[1]->signature, "s");
  EXPECT_TRUE(!method->out_args || !method->out_args[0]);
  EXPECT_TRUE(!iface->signals || !iface->signals[0]);
  EXPECT_TRUE(!iface->properties || !iface->properties[0]);
  g_dbus_node_info_unref(node);

  // Beyond parsing, the text itself must keep this indentation and element order.
  EXPECT_NE(xml.find("  <interface name=\"org.SingleInstance.DBus\">\n"
                     "    <method name=\"ExecuteCallback\">\n"
                     "      <arg name=\"argv\" type=\"as\" direction=\"in\"/>\n"
                     "      <arg name=\"cwd\" type=\"s\" direction=\"in\"/>\n"
                     "    </method>\n"
                     "  </interface>\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tavro::services::single_instance
