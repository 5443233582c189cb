/*
 * Opens a target by running launcher programs in new sessions with their output discarded. Each
 * launch is watched briefly, and the child is reaped either way. A detached reaper thread is
 * started before each spawn. If the child exits within the watch time, the caller reaps it and
 * closes the channel, ending the thread. Otherwise the pid is sent so the thread waits on it
 * later. `open_with_launchers` tries a chain of launchers until one succeeds.
 */
#include "services/opener/launch.h"

#include <pthread.h>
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
#include "support/thread_role.h"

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
    // Wakes on either a sent pid or a close. After a close with nothing sent, it returns an empty
    // optional.
    changed.wait(lock, [this] { return child || closed; });
    return child;
  }
};

void* reap(void* arg) {
  // Takes ownership of the heap copy of the shared pointer made in `start_reaper`, so the channel
  // stays alive as long as this thread needs it.
  std::unique_ptr<std::shared_ptr<ReaperChannel>> channel(static_cast<std::shared_ptr<ReaperChannel>*>(arg));
  prctl(PR_SET_NAME, "open-launcher-wait");  // the kernel keeps the first 15 bytes
  if (auto pid = (*channel)->receive()) {
    int status;
    // Retries only on EINTR; any other error ends the wait.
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
  // If thread creation fails, the copy is deleted here; otherwise the thread frees it.
  auto* arg = new std::shared_ptr<ReaperChannel>(channel);
  pthread_t thread;
  int e = pthread_create(&thread, &attr, reap, arg);
  pthread_attr_destroy(&attr);
  if (e) delete arg;
  return e;
}

// Started in a session of its own, its three streams on /dev/null.
Result<pid_t> spawn_in_new_session(const Launcher& launcher) {
  std::vector<std::string> argv{launcher.program};
  argv.insert(argv.end(), launcher.args.begin(), launcher.args.end());
  return support::spawn_child(argv, {support::kNullStream, support::kNullStream, support::kNullStream, launcher.env,
                                     true});
}

std::string failed_text(const Launcher& launcher, int status) {
  return "Launcher " + command_line(launcher) + " failed with " + std::to_string(status);
}

}  // namespace

LaunchOutcome launch_detached(const Launcher& launcher, std::chrono::milliseconds watch) {
  using Kind = LaunchOutcome::Kind;
  auto channel = std::make_shared<ReaperChannel>();
  // The reaper is started before the spawn, so if it cannot start, no child is left unreaped.
  if (int e = start_reaper(channel)) return {Kind::StartFailed, 0, support::os_error_text(e)};
  auto spawned = spawn_in_new_session(launcher);
  if (!spawned) {
    channel->close();
    return {Kind::StartFailed, 0, spawned.error()};
  }
  pid_t pid = *spawned;
  const auto start = Clock::now();
  for (;;) {
    int status;
    // A non-blocking check. An exit within `watch` is reaped here, and its status decides the
    // outcome.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      channel->close();
      return {Kind::Exited, status, {}};
    }
    if (r < 0 && errno != EINTR) {
      int e = errno;
      // The child's state is unknown, so it is handed to the reaper rather than left behind.
      channel->send(pid);
      return {Kind::CheckFailed, 0, support::os_error_text(e)};
    }
    auto elapsed = Clock::now() - start;
    if (elapsed >= watch) break;
    // Sleeps in steps of at most 10 ms, clipped to the time left. For example, with `watch` at 25
    // ms it sleeps 10, 10, then 5 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, watch - elapsed));
  }
  channel->send(pid);
  return {Kind::Running, 0, {}};
}

Status open_with_launchers(const std::vector<Launcher>& chain, std::chrono::milliseconds watch) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  std::optional<std::string> first_exit_failure, last_start_failure;
  for (const auto& launcher : chain) {
    LaunchOutcome outcome = launch_detached(launcher, watch);
    switch (outcome.kind) {
      case LaunchOutcome::Kind::Exited:
        // Only a normal exit with status 0 counts as success. A child still running after `watch`
        // also succeeds, and a failed check stops the whole chain.
        if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) return {};
        if (!first_exit_failure) first_exit_failure = failed_text(launcher, outcome.status);
        break;
      case LaunchOutcome::Kind::Running:
        return {};
      case LaunchOutcome::Kind::StartFailed:
        last_start_failure = outcome.error;
        break;
      case LaunchOutcome::Kind::CheckFailed:
        return fail(outcome.error);
    }
  }
  // A launcher's failed exit is reported before any failure to start. An empty chain reports the
  // ENOENT text.
  if (first_exit_failure) return fail(*first_exit_failure);
  return fail(last_start_failure.value_or(support::os_error_text(ENOENT)));
}

Status open_with_desktop_handler(std::string_view target) {
  if (Status whole = support::refuse_embedded_nul(target); !whole) return whole;
  return open_with_launchers(launcher_chain(target));
}

Status open_with_program(std::string_view target, std::string_view program) {
  if (Status whole = support::refuse_embedded_nul(target); !whole) return whole;
  // Runs `program` with the target as its only argument, without watching or chaining.
  return support::spawn_orphan({std::string(program), std::string(target)},
                               {support::kNullStream, support::kNullStream, support::kNullStream, {}, true});
}

bool may_hand_off(std::string_view scheme) {
  // Exact, case-sensitive matches only, so "HTTP" is refused.
  constexpr std::string_view kSchemes[] = {"http", "https", "mailto", "tel", "tavro"};
  for (std::string_view allowed : kSchemes)
    if (scheme == allowed) return true;
  return false;
}

}  // namespace tavro::services::opener
