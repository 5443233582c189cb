/*
 * Starts programs through posix_spawnp with a SpawnPlan that fixes everything before any fork: the
 * child's three standard streams, every other descriptor closed, an empty signal mask, default
 * handlers, and the argv and environment arrays. spawn_child spawns directly. spawn_orphan forks
 * an intermediate that spawns and exits at once, passing back a failed spawn's errno through a
 * close-on-exec pipe. wait_child reaps a pid, retrying on EINTR. read_child_output joins a pipe,
 * spawn_child and wait_child to collect standard output. Both block, so neither may run on the
 * main thread.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "support/os_error.h"
#include "support/thread_role.h"

extern char** environ;

namespace tavro::support {
namespace {

// reset sets fd to -1, so a later reset or the destructor closes nothing twice.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The spawn attributes, argv and environment of one start, made in full beforehand, so the
// intermediate of spawn_orphan has nothing left to allocate after its fork.
class SpawnPlan {
 public:
  SpawnPlan(const std::vector<std::string>& argv, const ChildOptions& options)
      : argv_{argv, {}}, env_{child_environment(options.env), {}} {
    posix_spawn_file_actions_init(&files_);
    posix_spawnattr_init(&attr_);
    // The index is the target descriptor (0 input, 1 output, 2 error); -1 adds no action, so the
    // child keeps ours.
    const int streams[] = {options.in, options.out, options.err};
    for (int target = 0; target < 3; ++target) {
      if (streams[target] == kNullStream)
        posix_spawn_file_actions_addopen(&files_, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      else if (streams[target] >= 0)
        posix_spawn_file_actions_adddup2(&files_, streams[target], target);
    }
    // Not only the descriptors marked close-on-exec: the bus, X and web-process sockets
    // and whatever a library opened stay ours.
    posix_spawn_file_actions_addclosefrom_np(&files_, 3);
    // Our threads' blocked signals and handlers are no business of the program's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr_, flags);
    // The pointer arrays are built here, so spawn only reads them; they point into the owned
    // strings, which stay unchanged afterwards.
    argv_.get();
    env_.get();
  }
  ~SpawnPlan() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&files_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // 0 or the errno.
  int spawn(pid_t& pid) {
    // argv_.pointers[0] is argv[0], looked up on PATH; both callers refuse an empty argv first.
    return posix_spawnp(&pid, argv_.pointers[0], &files_, &attr_, argv_.pointers.data(), env_.pointers.data());
  }

 private:
  CStrings argv_, env_;
  posix_spawn_file_actions_t files_;
  posix_spawnattr_t attr_;
};

}  // namespace

// Rebuilds the null-terminated pointer array that exec expects; the pointers are valid only while
// owned is left unchanged.
char** CStrings::get() {
  pointers.clear();
  for (auto& s : owned) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // The name keeps its '=': "PATH=/bin" gives "PATH=", which "PATH=/x" replaces and "PATHX=1"
    // does not. An entry with no '=' gives npos + 1 == 0, an empty name that every override
    // matches, so such an entry is dropped whenever there is any override.
    auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& o : overrides) replaced |= std::string_view(o).starts_with(name);
    if (!replaced) out.emplace_back(entry);
  }
  // Overrides come after the kept entries, each one kept, duplicates included.
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

Result<pid_t> spawn_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  // An empty argv names no program to look up, so it fails with the text for EINVAL.
  if (argv.empty()) return fail(os_error_text(EINVAL));
  SpawnPlan plan(argv, options);
  pid_t pid = 0;
  if (int error = plan.spawn(pid)) return fail(os_error_text(error));
  return pid;
}

Status spawn_orphan(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  SpawnPlan plan(argv, options);
  // Carries the start's errno back; closed unwritten when the program was executed.
  int report[2];
  // Both ends are close-on-exec, so a program that execs never writes to the pipe.
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  OwnedFd report_r{report[0]}, report_w{report[1]};
  pid_t intermediate = ::fork();
  // Only in the intermediate: spawn from the plan already built, write a failure's errno, then
  // _exit without running destructors or atexit handlers.
  if (intermediate == 0) {
    pid_t pid;
    int error = plan.spawn(pid);
    if (error) (void)!::write(report_w.fd, &error, sizeof error);
    ::_exit(error ? 127 : 0);
  }
  if (intermediate < 0) return fail(os_error_text(errno));
  // The parent's write end is closed now, so the read below sees end of file once the intermediate
  // has exited.
  report_w.reset();
  (void)wait_child(intermediate);
  int error = 0;
  ssize_t n;
  while ((n = ::read(report_r.fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  // A full errno means the spawn failed; an empty read at end of file means the program was
  // started.
  if (n == sizeof error) return fail(os_error_text(error));
  return {};
}

Result<int> wait_child(pid_t pid) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  int status = 0;
  // Interrupted waits are retried; any other waitpid error is returned as text.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return fail(os_error_text(errno));
  // A child that did not exit normally, e.g. one killed by SIGKILL, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> read_child_output(const std::vector<std::string>& argv) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  OwnedFd out_r{ends[0]}, out_w{ends[1]};
  // The child gets /dev/null for input and errors and our write end as its output.
  auto pid = spawn_child(argv, {kNullStream, out_w.fd, kNullStream});
  // Closing our write end at once lets the read loop see end of file when the child's copy closes;
  // otherwise it would never end.
  out_w.reset();
  if (!pid) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(out_r.fd, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  out_r.reset();
  auto status = wait_child(*pid);
  // The output is dropped when the wait fails, the child was killed (-1) or its exit status is not
  // 0.
  if (!status || *status != 0) return std::nullopt;
  return output;
}

}  // namespace tavro::support
