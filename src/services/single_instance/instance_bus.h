#pragma once
// Where on the session bus the running instance is found.
#include <string>
#include <string_view>

namespace tavro::services::single_instance {

inline constexpr char kInterface[] = "org.SingleInstance.DBus";
inline constexpr char kMethod[] = "ExecuteCallback";

// identifier + ".SingleInstance".
std::string instance_bus_name(std::string_view app_identifier);
// "." to "/", then "-" to "_", then a leading "/" unless there is one.
std::string instance_object_path(std::string_view bus_name);

// The interface, and the standard one whose answer the object gives itself, as lines of
// an introspection.
extern const char kInterfaceXml[];
extern const char kIntrospectableXml[];
// The answer to an introspection of the served object.
std::string instance_introspection();

}  // namespace tavro::services::single_instance
