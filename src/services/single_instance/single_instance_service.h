#pragma once
// "single-instance": one running client per session bus. The first launch owns a bus name
// and serves later launches' command lines on a thread of its own; a later launch hands
// its command line over and ends.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/app.h"
#include "runtime/service.h"
#include "support/gobject.h"

namespace tavro::services::single_instance {

// Runs on the bus thread with a later launch's arguments (program first) and working
// directory, after every service's on_later_launch has seen the arguments.
using SecondInstanceHandler =
    std::function<void(runtime::App&, const std::vector<std::string>& argv, const std::string& cwd)>;

// Set up first of all services. `session_bus` is the connection the program's front opened
// (null: no bus, the client runs unguarded); the name is claimed on it. A launch that finds
// the name taken after all (two launches racing past the front) hands over and exits with
// status 0 inside the setup.
runtime::Service make_single_instance_service(SecondInstanceHandler on_second_instance,
                                              GObj<GDBusConnection> session_bus);

}  // namespace tavro::services::single_instance
