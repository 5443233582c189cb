#pragma once
namespace tavro::shell {
// The whole program: start-up, the event loop, exit. Returns the process exit status.
int start(int argc, char** argv);
}  // namespace tavro::shell
