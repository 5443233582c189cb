#include "services/updater/privileged_install.h"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "services/updater/wiped_stack_thread.h"
#include "support/child_process.h"
#include "support/os_error.h"
#include "support/unique_fd.h"
#include "support/utf8.h"

namespace tavro::services::updater {

namespace {

constexpr char kPasswordPrompt[] = "Enter your password to install the update:";

using Fd = support::UniqueFd;

// A password's bytes, wiped when it goes. Grown by hand so that no copy is left behind in
// memory given back to the allocator.
class Secret {
 public:
  Secret() { text_.reserve(256); }  // past the in-object buffer, so the bytes never move with the object
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(text_); }

  void append(const char* data, size_t size) {
    if (text_.size() + size > text_.capacity()) {
      std::string grown;
      grown.reserve(std::max(text_.capacity() * 2, text_.size() + size));
      grown.append(text_);
      wipe(text_);
      text_.swap(grown);
    }
    text_.append(data, size);
  }
  // Decoded as UTF-8 (each invalid sequence becomes U+FFFD) and trimmed, in place.
  void to_trimmed_text() {
    if (!support::is_valid_utf8(text_)) {
      // Repaired a few bytes at a time: each piece's text stays inside its string object,
      // where it is wiped, instead of in buffers the repair would grow and free.
      Secret valid;
      for (size_t at = 0; at < text_.size();) {
        size_t end = repair_piece_end(text_, at);
        std::string piece = support::to_valid_utf8(std::string_view(text_).substr(at, end - at));
        valid.append(piece.data(), piece.size());
        wipe(piece);
        at = end;
      }
      text_.swap(valid.text_);
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t e = text_.size();
    while (e > 0 && blank(text_[e - 1])) --e;
    size_t b = 0;
    while (b < e && blank(text_[b])) ++b;
    text_.resize(e);
    text_.erase(0, b);  // moves the bytes within the one buffer
  }
  const std::string& text() const { return text_; }

 private:
  static void wipe(std::string& s) { sodium_memzero(s.data(), s.capacity()); }

  // Where the piece that begins at `at` may end without splitting what the repair would
  // read as one sequence: a byte that is no continuation byte always begins a new one, and
  // so does every continuation byte more than three past the piece's first byte.
  static size_t repair_piece_end(const std::string& s, size_t at) {
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    size_t end = at + 1;
    while (end < s.size() && end < at + 4 && continuation(s[end])) ++end;
    return end;
  }
  std::string text_;
};

using Child = Installations::Child;

// Only the standard streams go to the tools (the starter closes every other descriptor):
// nothing else of ours is theirs to read.
bool run_inheriting(Installations& running, const std::vector<std::string>& argv, Status* spawn_failure = nullptr) {
  auto pid = running.start(Child::Installer, argv);
  if (!pid) {
    if (spawn_failure) *spawn_failure = fail(pid.error());
    return false;
  }
  auto status = running.wait(*pid);
  return status && *status == 0;
}

// Reads both pipes to their end, keeping the first's bytes when `keep` is given.
void drain(int out, int err, Secret* keep) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  char buf[4096];
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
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
  sodium_memzero(buf, sizeof buf);
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end = Fd(p[0]);
  write_end = Fd(p[1]);
  return true;
}

// What a password dialog printed, when it started and exited with status 0.
bool ask_password(Installations& running, const std::vector<std::string>& argv, Secret& password) {
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return false;
  Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  auto pid = running.start(Child::Prompt, argv, {null_in.get(), out_w.get(), err_w.get()});
  out_w.reset();
  err_w.reset();
  if (!pid) return false;
  Secret output;
  drain(out_r.get(), err_r.get(), &output);
  auto status = running.wait(*pid);
  if (!status || *status != 0) return false;
  output.to_trimmed_text();
  password.append(output.text().data(), output.text().size());
  return true;
}

// sudo -S with the password on its input and its output drained. An error text when it
// could not be run, fed or waited for; otherwise whether it exited with status 0.
Result<bool> run_sudo_with_password(Installations& running, Secret& password, const std::vector<std::string>& command) {
  int in[2];
  // A socket rather than a pipe, so a sudo that exits early gives EPIPE, not SIGPIPE.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return fail(support::os_error_text(errno));
  Fd in_ours(in[0]), in_child(in[1]);
  Fd out_r, out_w, err_r, err_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(support::os_error_text(errno));
  std::vector<std::string> argv{"sudo", "-S"};
  argv.insert(argv.end(), command.begin(), command.end());
  auto pid = running.start(Child::Installer, argv, {in_child.get(), out_w.get(), err_w.get()});
  in_child.reset();
  out_w.reset();
  err_w.reset();
  if (!pid) return fail(pid.error());
  password.append("\n", 1);
  const std::string& line = password.text();
  std::optional<int> write_error;
  for (size_t at = 0; at < line.size();) {
    ssize_t n = ::send(in_ours.get(), line.data() + at, line.size() - at, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // sudo closed its input unread (still-valid credentials): its status tells.
      if (errno != EPIPE && errno != ECONNRESET) write_error = errno;
      break;
    }
    at += size_t(n);
  }
  in_ours.reset();
  drain(out_r.get(), err_r.get(), nullptr);
  auto status = running.wait(*pid);
  if (write_error) return fail(support::os_error_text(*write_error));
  if (!status) return fail(status.error());
  return *status == 0;
}

}  // namespace

Status run_privileged_install(const std::string& tool, const std::string& option, const std::string& package_path,
                              Installations& running) {
  const std::vector<std::string> command{tool, option, package_path};
  std::vector<std::string> pkexec{"pkexec"};
  pkexec.insert(pkexec.end(), command.begin(), command.end());
  if (run_inheriting(running, pkexec)) return {};

  // The password's whole life on a thread of its own, whose stack goes wiped with it.
  std::optional<Result<bool>> fed;  // none: no dialog gave a password
  Status ran = run_on_wiped_stack("update-password", [&] {
    Secret password;
    bool asked = ask_password(running,
                              {"zenity", "--password", "--title=Authentication Required",
                               std::string("--text=") + kPasswordPrompt},
                              password) ||
                 ask_password(running, {"kdialog", "--password", kPasswordPrompt}, password);
    if (asked) fed = run_sudo_with_password(running, password, command);
  });
  if (!ran) return ran;
  if (fed) {
    if (!*fed) return fail(fed->error());
    if (**fed) return {};
  }

  std::vector<std::string> sudo{"sudo"};
  sudo.insert(sudo.end(), command.begin(), command.end());
  Status spawn_failure;
  if (run_inheriting(running, sudo, &spawn_failure)) return {};
  if (!spawn_failure) return spawn_failure;
  return fail("Failed to install package");
}

}  // namespace tavro::services::updater
