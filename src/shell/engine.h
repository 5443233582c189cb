#pragma once
// What the program's front finds in the engine library: one C entry, which takes over
// the front's reference to the session-bus connection (null: none).
#include <gio/gio.h>

namespace tavro::shell {

inline constexpr char kEngineEntry[] = "tavro_engine_main";
using EngineEntry = int (*)(int argc, char** argv, GDBusConnection* session_bus);

// Libraries under the web engine that bind thousands of symbols to themselves: the speech
// voice 31,000, the JavaScript engine 4,900, then GL dispatch, SQLite and libyuv. The loader
// looks each symbol up through every library loaded before the one that asks; among the
// engine's 170 that was a fifth of the time taken to load them. Loaded first, each on its own,
// the lookups end at once. Local, so every symbol still binds where it would have.
inline constexpr const char* kSelfBindingLibraries[] = {
    "libflite_cmu_time_awb.so.1", "libjavascriptcoregtk-4.1.so.0", "libepoxy.so.0", "libsqlite3.so.0", "libyuv.so.0",
};

}  // namespace tavro::shell
