#pragma once
// What the program's front finds in the engine library: one C entry, which takes over
// the front's reference to the session-bus connection (null: none).
#include <gio/gio.h>

namespace tavro::shell {

inline constexpr char kEngineEntry[] = "tavro_engine_main";
using EngineEntry = int (*)(int argc, char** argv, GDBusConnection* session_bus);

}  // namespace tavro::shell
