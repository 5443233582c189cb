#pragma once
// Reaching the running client from a later launch. The program's front and the
// single-instance service both use it, so it needs GIO alone, never the toolkit.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "support/gobject.h"

namespace tavro::services::single_instance {

// A connection to the session bus named by DBUS_SESSION_BUS_ADDRESS, else the socket under
// XDG_RUNTIME_DIR; null when neither reaches a bus. Never a bus started on demand: without
// one the client runs unguarded.
GObj<GDBusConnection> connect_session_bus();

struct Forwarding {
  enum Outcome {
    handed_over,  // the running client has taken the arguments
    no_owner,     // nobody holds the name: this launch may become the client
    failed,
  } outcome;
  // For no_owner and failed: "failed to forward arguments to the running instance: ...",
  // or, when no answer came in time, a text that says only that.
  std::string error;
};

// Calls ExecuteCallback on the owner of `bus_name` with `args` (program first) and the
// working directory, each made valid UTF-8, and waits for the answer as long as the bus
// library's default allows: a stopped or hung client must not keep this launch forever
// (the timeout is a failure). Never starts a service for the name.
Forwarding forward_launch(GDBusConnection* bus, const std::string& bus_name, const std::vector<std::string>& args);

// What a failed call to ExecuteCallback means for this launch.
Forwarding forwarding_failure(const GErrorPtr& error);

}  // namespace tavro::services::single_instance
