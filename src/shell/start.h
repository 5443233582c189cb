#pragma once
#include <gio/gio.h>

#include "support/gobject.h"

namespace tavro::shell {

// The whole program (front.cpp). Hands the command line to the client already running on
// the session bus when there is one; otherwise loads the engine library and runs the
// client. Returns the process exit status.
int start(int argc, char** argv);

// The client itself, run from the engine library: start-up, the event loop, exit.
// `session_bus` is the front's connection, null when there is none. Ends the process itself.
int run_client(int argc, char** argv, GObj<GDBusConnection> session_bus);

}  // namespace tavro::shell
