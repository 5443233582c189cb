#include "shell/start.h"

#include <cstdio>
#include <string>
#include <vector>

#include "context/product.h"
#include "services/single_instance/instance_bus.h"
#include "services/single_instance/launch_forwarding.h"
#include "shell/engine_library.h"

namespace tavro::shell {
namespace {

// Reported as the client reports a failed start; the front stays free of the toolkit's headers.
constexpr int kStartFailure = 101;
constexpr char kFailurePrefix[] = "error while running Tavro desktop application: ";

int failed(const std::string& reason) {
  std::fprintf(stderr, "%s%s\n", kFailurePrefix, reason.c_str());
  return kStartFailure;
}

}  // namespace

int start(int argc, char** argv) {
  namespace si = services::single_instance;
  GObj<GDBusConnection> bus = si::connect_session_bus();
  if (bus) {
    si::Forwarding sent =
        si::forward_launch(bus.get(), si::instance_bus_name(context::kAppIdentifier), {argv, argv + argc});
    if (sent.outcome == si::Forwarding::handed_over) return 0;
    if (sent.outcome == si::Forwarding::failed) return failed(sent.error);
  }
  // No running client: this launch becomes it.
  auto engine = load_engine();
  if (!engine) return failed(engine.error());
  return (*engine)(argc, argv, bus.release());
}

}  // namespace tavro::shell
