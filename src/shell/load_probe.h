#pragma once
// For the start-up benchmark: when TAVRO_REPORT_LOAD_FINISHED is set, every finished page
// load prints "load-finished <uri>" on standard output. Otherwise nothing is connected.
#include "runtime/app.h"

namespace tavro::shell {

inline constexpr char kLoadProbeVariable[] = "TAVRO_REPORT_LOAD_FINISHED";

// Call once before the loop starts; reads the variable now and only now.
void install_load_probe(runtime::App& app);

}  // namespace tavro::shell
