#include "services/opener/launch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/os_error.h"

namespace tavro::services::opener {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReaperStack = 64 * 1024;
constexpr std::chrono::milliseconds kPollInterval{10};

// Hands at most one child to the reaper thread; closing it unsent lets the thread end.
struct ReaperChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<pid_t> child;
  bool closed = false;

  void send(pid_t pid) {
    std::lock_guard lock(mutex);
    child = pid;
    changed.notify_one();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    changed.notify_one();
  }
  std::optional<pid_t> receive() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return child || closed; });
    return child;
  }
};

void* reap(void* arg) {
  std::unique_ptr<std::shared_ptr<ReaperChannel>> channel(static_cast<std::shared_ptr<ReaperChannel>*>(arg));
  prctl(PR_SET_NAME, "open-launcher-wait");  // the kernel keeps the first 15 bytes
  if (auto pid = (*channel)->receive()) {
    int status;
    while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return nullptr;
}

// A detached thread with a small stack waiting on `channel`; the errno when it cannot start.
int start_reaper(const std::shared_ptr<ReaperChannel>& channel) {
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr)) return e;
  pthread_attr_setstacksize(&attr, kReaperStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* arg = new std::shared_ptr<ReaperChannel>(channel);
  pthread_t thread;
  int e = pthread_create(&thread, &attr, reap, arg);
  pthread_attr_destroy(&attr);
  if (e) delete arg;
  return e;
}

// errno, or 0 with `pid` set.
int spawn_in_new_session(const Launcher& launcher, pid_t& pid) {
  support::CStrings argv;
  argv.owned.push_back(launcher.program);
  argv.owned.insert(argv.owned.end(), launcher.args.begin(), launcher.args.end());
  support::CStrings env{support::child_environment(launcher.env), {}};

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // Our threads' blocked signals and handlers are no business of the launcher's.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int e = posix_spawnp(&pid, launcher.program.c_str(), &files, &attr, argv.get(), env.get());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return e;
}

std::string failed_text(const Launcher& launcher, int status) {
  return "Launcher " + command_line(launcher) + " failed with " + std::to_string(status);
}

}  // namespace

LaunchOutcome launch_detached(const Launcher& launcher, std::chrono::milliseconds watch) {
  using Kind = LaunchOutcome::Kind;
  auto channel = std::make_shared<ReaperChannel>();
  if (int e = start_reaper(channel)) return {Kind::StartFailed, 0, e};
  pid_t pid;
  if (int e = spawn_in_new_session(launcher, pid)) {
    channel->close();
    return {Kind::StartFailed, 0, e};
  }
  const auto start = Clock::now();
  for (;;) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      channel->close();
      return {Kind::Exited, status, 0};
    }
    if (r < 0 && errno != EINTR) {
      int e = errno;
      channel->send(pid);
      return {Kind::CheckFailed, 0, e};
    }
    auto elapsed = Clock::now() - start;
    if (elapsed >= watch) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, watch - elapsed));
  }
  channel->send(pid);
  return {Kind::Running, 0, 0};
}

Status open_with_launchers(const std::vector<Launcher>& chain, std::chrono::milliseconds watch) {
  std::optional<std::string> first_exit_failure, last_start_failure;
  for (const auto& launcher : chain) {
    LaunchOutcome outcome = launch_detached(launcher, watch);
    switch (outcome.kind) {
      case LaunchOutcome::Kind::Exited:
        if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) return {};
        if (!first_exit_failure) first_exit_failure = failed_text(launcher, outcome.status);
        break;
      case LaunchOutcome::Kind::Running:
        return {};
      case LaunchOutcome::Kind::StartFailed:
        last_start_failure = support::os_error_text(outcome.error);
        break;
      case LaunchOutcome::Kind::CheckFailed:
        return fail(support::os_error_text(outcome.error));
    }
  }
  if (first_exit_failure) return fail(*first_exit_failure);
  return fail(last_start_failure.value_or(support::os_error_text(ENOENT)));
}

Status open_with_desktop_handler(std::string_view target) {
  return open_with_launchers(launcher_chain(target));
}

Status open_with_program(std::string_view target, std::string_view program) {
  // Everything the children need is made here: between fork and exec only
  // async-signal-safe calls may run.
  support::CStrings argv;
  argv.owned = {std::string(program), std::string(target)};
  char** args = argv.get();
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return fail(support::os_error_text(errno));
  // Carries the exec failure's errno; closed unwritten by a successful exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    close(null_fd);
    return fail(support::os_error_text(e));
  }
  sigset_t none;
  sigemptyset(&none);

  pid_t intermediate = fork();
  if (intermediate == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      setsid();
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execvp(args[0], args);
    }
    if (grandchild > 0) _exit(0);
    int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  int fork_error = errno;
  close(null_fd);
  close(report[1]);
  if (intermediate < 0) {
    close(report[0]);
    return fail(support::os_error_text(fork_error));
  }
  while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  ssize_t n;
  while ((n = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == sizeof exec_error) return fail(support::os_error_text(exec_error));
  return {};
}

bool may_hand_off(std::string_view scheme) {
  constexpr std::string_view kSchemes[] = {"http", "https", "mailto", "tel", "tavro"};
  for (std::string_view allowed : kSchemes)
    if (scheme == allowed) return true;
  return false;
}

}  // namespace tavro::services::opener
