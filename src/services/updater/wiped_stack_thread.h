#pragma once
// A thread for work on secrets: its stack, thread-local storage included, is ours, and it
// is wiped and given back to the system when the thread ends. What the work leaves in its
// frames goes with it, the vector registers that the dynamic linker saves there on a
// function's first call among them; a stack from the thread library's cache would keep it.
#include <cstddef>
#include <functional>

#include "support/result.h"

namespace tavro::services::updater {

inline constexpr size_t kWipedStackSize = 256 * 1024;

// Runs `work` on such a thread named `name` and returns once it has ended. Fails with the
// system's error text, without running `work`, when the thread cannot be started.
Status run_on_wiped_stack(const char* name, const std::function<void()>& work, size_t stack_size = kWipedStackSize);

}  // namespace tavro::services::updater
