/*
 * Runs a desktop tool as a child process and waits for it to finish. A failed spawn, a failed
 * wait, a nonzero exit status or an exit by signal becomes an error message naming the program.
 */
#include "services/deep_link/os_command.h"

#include <errno.h>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/os_error.h"

namespace tavro::services::deep_link {

std::string exit_description(int wait_status) {
  if (WIFSIGNALED(wait_status)) return "signal: " + std::to_string(WTERMSIG(wait_status));
  return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
}

Status run_os_command(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = support::spawn_child(argv, {});
  if (!pid) return fail(pid.error());
  int status = 0;
  // The wait is retried only after EINTR; any other waitpid error is returned.
  while (waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(support::os_error_text(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return fail("OS command `" + program + "` failed: " + exit_description(status));
}

}  // namespace tavro::services::deep_link
