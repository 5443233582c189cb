#pragma once
// Child processes started with posix_spawn. Unlike fork, it copies none of the client's page
// tables: a fork from a process of this size stalls every one of its threads for milliseconds
// and leaves each of them a page fault per written page afterwards.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace tavro::support {

// argv or envp storage for the exec family.
struct CStrings {
  std::vector<std::string> owned;
  std::vector<char*> pointers;
  char** get();
};

// Puts the file of `soname`, when this process has it loaded, first in LD_PRELOAD for the
// processes the web engine starts; the client's own children keep the variable as it was.
// Call before the program starts threads of its own: the environment is not thread-safe.
void preload_in_engine_children(const char* soname);

// The environment ("NAME=value") the client's own children get, `overrides` set over it.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides = {});

// The child's ends of its standard streams; -1 inherits the client's.
struct ChildStreams {
  int in = -1, out = -1, err = -1;
  // Every other descriptor closed in the child, not only those marked close-on-exec.
  bool close_others = false;
};

// argv[0] is looked up on PATH; the child gets `child_environment()`. The error text is the
// operating system's.
Result<pid_t> spawn_child(const std::vector<std::string>& argv, ChildStreams streams);

// The exit status, or -1 when the child was killed.
Result<int> wait_child(pid_t pid);

// What the program printed on its standard output, when it started and exited with status 0.
// Its input and error stream are /dev/null, and it gets no other descriptor of ours.
std::optional<std::string> read_child_output(const std::vector<std::string>& argv);

}  // namespace tavro::support
