#include "support/child_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "support/os_error.h"

extern char** environ;

namespace tavro::support {
namespace {

struct OwnedFd {
  int fd = -1;
  ~OwnedFd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

constexpr char kPreloadVariable[] = "LD_PRELOAD";

// LD_PRELOAD as the client found it, once the client has changed it.
struct FoundPreload {
  bool changed = false;
  std::optional<std::string> value;
};
FoundPreload& found_preload() {
  static FoundPreload found;
  return found;
}

}  // namespace

char** CStrings::get() {
  pointers.clear();
  for (auto& s : owned) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

void preload_in_engine_children(const char* soname) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0] == '/') {
    FoundPreload& found = found_preload();
    if (!found.changed) {
      const char* current = std::getenv(kPreloadVariable);
      found = {true, current ? std::optional<std::string>(current) : std::nullopt};
    }
    std::string list = map->l_name;
    if (found.value && !found.value->empty()) list += ":" + *found.value;
    setenv(kPreloadVariable, list.c_str(), 1);
  }
  dlclose(handle);
}

std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  std::vector<std::string> set = overrides;
  const FoundPreload& found = found_preload();
  const std::string preload_prefix = std::string(kPreloadVariable) + "=";
  bool overridden = false;
  for (const auto& o : overrides) overridden |= o.starts_with(preload_prefix);
  if (found.changed && found.value && !overridden) set.push_back(preload_prefix + *found.value);
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = found.changed && name == preload_prefix;
    for (const auto& o : set) replaced |= std::string_view(o).starts_with(name);
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), set.begin(), set.end());
  return out;
}

Result<pid_t> spawn_child(const std::vector<std::string>& argv, ChildStreams streams) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions)) return fail(os_error_text(error));
  if (streams.in >= 0) posix_spawn_file_actions_adddup2(&actions, streams.in, 0);
  if (streams.out >= 0) posix_spawn_file_actions_adddup2(&actions, streams.out, 1);
  if (streams.err >= 0) posix_spawn_file_actions_adddup2(&actions, streams.err, 2);
  if (streams.close_others) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  CStrings env{child_environment(), {}};
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.get());
  posix_spawn_file_actions_destroy(&actions);
  if (error) return fail(os_error_text(error));
  return pid;
}

Result<int> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return fail(os_error_text(errno));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> read_child_output(const std::vector<std::string>& argv) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  OwnedFd out_r{ends[0]}, out_w{ends[1]};
  OwnedFd null_in{::open("/dev/null", O_RDONLY | O_CLOEXEC)}, null_err{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
  if (null_in.fd < 0 || null_err.fd < 0) return std::nullopt;
  auto pid = spawn_child(argv, {null_in.fd, out_w.fd, null_err.fd, true});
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
  if (!status || *status != 0) return std::nullopt;
  return output;
}

}  // namespace tavro::support
