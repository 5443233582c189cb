// The engine library's one exported symbol: the client, run by the program's front.
#include "shell/start.h"
#include "shell/engine.h"

extern "C" __attribute__((visibility("default"))) int tavro_engine_main(int argc, char** argv,
                                                                         GDBusConnection* session_bus) {
  return tavro::shell::run_client(argc, argv, tavro::GObj<GDBusConnection>(tavro::adopt_ref, session_bus));
}

// The front calls it through this type; a change on either side fails here.
[[maybe_unused]] static constexpr tavro::shell::EngineEntry kEntryMatches = &tavro_engine_main;
