#pragma once
// Loads the engine library from the program's own directory.
#include "shell/engine.h"
#include "support/result.h"

namespace tavro::shell {

// The entry, or "failed to load <file>: <loader's reason>".
Result<EngineEntry> load_engine();

}  // namespace tavro::shell
