#pragma once
// Every process the client starts itself is started here, so what a child inherits is
// decided in one place: the environment as the client found it (with the caller's
// overrides), the standard streams it is given and no other descriptor of ours, no blocked
// signal and every handler at its default. posix_spawn, not fork: a fork from a process of
// this size stalls every one of its threads for milliseconds and leaves each of them a page
// fault per written page afterwards.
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

// The environment ("NAME=value") the client's children get, `overrides` set over it.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides = {});

// A stream that is /dev/null in the child.
inline constexpr int kNullStream = -2;

struct ChildOptions {
  // The child's standard streams: a descriptor of ours, kNullStream, or -1 for the client's.
  int in = -1, out = -1, err = -1;
  std::vector<std::string> env;  // "NAME=value", set over the inherited environment
  bool new_session = false;      // apart from our terminal and process group
};

// argv[0] is looked up on PATH. The error text is the operating system's.
Result<pid_t> spawn_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The same, through a short-lived intermediate process that exits once it has started the
// program: the program is never a child of ours, so nothing of ours waits for it. Success
// once the program has been executed.
Status spawn_orphan(const std::vector<std::string>& argv, const ChildOptions& options);

// The exit status, or -1 when the child was killed.
Result<int> wait_child(pid_t pid);

// What the program printed on its standard output, when it started and exited with status 0.
// Its input and error stream are /dev/null.
std::optional<std::string> read_child_output(const std::vector<std::string>& argv);

}  // namespace tavro::support
