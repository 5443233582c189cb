#pragma once
// The thread that builds the built-in context at start: short-lived, with a stack large
// enough for the deepest part of the build.
#include <cstddef>
#include <functional>

#include "support/result.h"

namespace tavro::shell {

inline constexpr size_t kContextBuildStackSize = 8 * 1024 * 1024;
inline constexpr char kContextBuildThreadName[] = "context-build";

// Runs `work` on that thread and `meanwhile` (if any) on the calling thread, and returns once
// both have ended. Fails only when the thread cannot be started: "unable to create thread
// with 8MiB stack: " and the system's reason; `meanwhile` has then not run.
Status run_on_context_build_thread(std::function<void()> work, const std::function<void()>& meanwhile = {});

}  // namespace tavro::shell
