#include "services/updater/privileged_install.h"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "support/child_process.h"
#include "support/os_error.h"
#include "support/utf8.h"

namespace tavro::services::updater {

namespace {

constexpr char kPasswordPrompt[] = "Enter your password to install the update:";

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
};

bool run_inheriting(const std::vector<std::string>& argv, Status* spawn_failure = nullptr) {
  auto pid = support::spawn_child(argv, {});
  if (!pid) {
    if (spawn_failure) *spawn_failure = fail(pid.error());
    return false;
  }
  auto status = support::wait_child(*pid);
  return status && *status == 0;
}

// Reads both pipes to their end, keeping the first's bytes when `keep` is given.
void drain(int out, int err, std::string* keep) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  char buf[4096];
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
      } else if (i == 0 && keep) {
        keep->append(buf, size_t(n));
      }
    }
  }
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.fd = p[0];
  write_end.fd = p[1];
  return true;
}

std::string trim_whitespace(std::string text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// What a password dialog printed, when it started and exited with status 0.
std::optional<std::string> ask_password(const std::vector<std::string>& argv) {
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return std::nullopt;
  Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  auto pid = support::spawn_child(argv, {null_in.fd, out_w.fd, err_w.fd});
  out_w.reset();
  err_w.reset();
  if (!pid) return std::nullopt;
  std::string output;
  drain(out_r.fd, err_r.fd, &output);
  auto status = support::wait_child(*pid);
  if (!status || *status != 0) {
    sodium_memzero(output.data(), output.size());
    return std::nullopt;
  }
  std::string password = trim_whitespace(support::to_valid_utf8(output));
  sodium_memzero(output.data(), output.size());
  return password;
}

// sudo -S with the password on its input and its output drained. An error text when it
// could not be run, fed or waited for; otherwise whether it exited with status 0.
Result<bool> run_sudo_with_password(std::string& password, const std::vector<std::string>& command) {
  int in[2];
  // A socket rather than a pipe, so a sudo that exits early gives EPIPE, not SIGPIPE.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return fail(support::os_error_text(errno));
  Fd in_ours(in[0]), in_child(in[1]);
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(support::os_error_text(errno));
  std::vector<std::string> argv{"sudo", "-S"};
  argv.insert(argv.end(), command.begin(), command.end());
  auto pid = support::spawn_child(argv, {in_child.fd, out_w.fd, err_w.fd});
  in_child.reset();
  out_w.reset();
  err_w.reset();
  if (!pid) return fail(pid.error());
  std::string line = password + "\n";
  std::optional<int> write_error;
  for (size_t at = 0; at < line.size();) {
    ssize_t n = ::send(in_ours.fd, line.data() + at, line.size() - at, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // sudo closed its input unread (still-valid credentials): its status tells.
      if (errno != EPIPE && errno != ECONNRESET) write_error = errno;
      break;
    }
    at += size_t(n);
  }
  sodium_memzero(line.data(), line.size());
  in_ours.reset();
  drain(out_r.fd, err_r.fd, nullptr);
  auto status = support::wait_child(*pid);
  if (write_error) return fail(support::os_error_text(*write_error));
  if (!status) return fail(status.error());
  return *status == 0;
}

}  // namespace

Status run_privileged_install(const std::string& tool, const std::string& option, const std::string& package_path) {
  const std::vector<std::string> command{tool, option, package_path};
  std::vector<std::string> pkexec{"pkexec"};
  pkexec.insert(pkexec.end(), command.begin(), command.end());
  if (run_inheriting(pkexec)) return {};

  auto password = ask_password({"zenity", "--password", "--title=Authentication Required",
                                std::string("--text=") + kPasswordPrompt});
  if (!password) password = ask_password({"kdialog", "--password", kPasswordPrompt});
  if (password) {
    auto done = run_sudo_with_password(*password, command);
    sodium_memzero(password->data(), password->size());
    if (!done) return fail(done.error());
    if (*done) return {};
  }

  std::vector<std::string> sudo{"sudo"};
  sudo.insert(sudo.end(), command.begin(), command.end());
  Status spawn_failure;
  if (run_inheriting(sudo, &spawn_failure)) return {};
  if (!spawn_failure) return spawn_failure;
  return fail("Failed to install package");
}

}  // namespace tavro::services::updater
