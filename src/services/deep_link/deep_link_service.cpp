/*
 * Implements the deep-link service and registers the configured URL schemes as the desktop's
 * default handler. One CurrentDeepLinks object is shared by the setup, command and later-launch
 * callbacks. take checks a command line against the schemes, stores a hit and emits the event
 * under the lock, and get_current reads the stored value on a worker thread. Registration rewrites
 * the scheme's .desktop entry only when it needs a change, then runs update-desktop-database and
 * xdg-mime.
 */
#include "services/deep_link/deep_link_service.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "bridge/page_bridge.h"
#include "context/builtin_context.h"
#include "runtime/launch_environment.h"
#include "services/deep_link/handler_entry.h"
#include "services/deep_link/launch_url.h"
#include "services/deep_link/os_command.h"
#include "services/path/directories.h"
#include "support/os_error.h"
#include "support/utf8.h"

namespace tavro::services::deep_link {
namespace {

// nullopt when the config has no deep-link plugin settings, which turns both take and registration
// into no-ops.
std::optional<std::vector<std::string>> schemes_of(runtime::App& app) {
  return configured_schemes(app.context().config.plugin("deep-link"));
}

// The last accepted URL, as a one-element list; set and announced under one lock.
struct CurrentDeepLinks {
  explicit CurrentDeepLinks(std::shared_ptr<bridge::PageBridge> b) : bridge(std::move(b)) {}
  std::shared_ptr<bridge::PageBridge> bridge;
  std::mutex mutex;
  std::optional<std::vector<std::string>> urls;

  // argv is a whole command line, program first; anything but exactly one URL of a configured
  // scheme leaves the current value unchanged.
  void take(runtime::App& app, const std::vector<std::string>& argv) {
    auto schemes = schemes_of(app);
    if (!schemes) return;
    auto url = launch_deep_link(argv, *schemes);
    if (!url) return;
    // The lock spans the store and the emit, so a listener that reacts to the event by calling
    // get_current waits and then reads this URL, not an older one.
    std::lock_guard lock(mutex);
    urls = std::vector<std::string>{url->href()};
    (void)bridge->emit_event(app, kDeepLinkEvent, Json::array({url->href()}));
  }
  std::optional<std::vector<std::string>> current() {
    std::lock_guard lock(mutex);
    return urls;
  }
};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // Only a read error counts as failure; an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

Status write_file(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(support::os_error_text(errno));
  // write may take only part of the text, so the loop resumes from done until every byte is
  // written, retrying after EINTR.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return fail(support::os_error_text(error));
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) return fail(support::os_error_text(errno));
  return {};
}

std::vector<std::string> text_args(const runtime::LaunchEnvironment& env) {
  std::vector<std::string> out;
  for (const auto& arg : env.args) out.push_back(support::to_valid_utf8(arg));
  return out;
}

bool on_command(const std::shared_ptr<CurrentDeepLinks>& links, runtime::CommandCall& call) {
  if (call.command != "get_current") return false;
  // Off the caller's thread: a launch URL being announced holds the lock meanwhile.
  call.app.workers().spawn([links, responder = call.responder] {
    auto urls = links->current();
    // Before any URL has been accepted, urls is nullopt and resolves to JSON null rather than an
    // empty list.
    responder->resolve(urls ? Json(*urls) : Json(nullptr));
  });
  return true;
}

}  // namespace

runtime::Service make_deep_link_service(std::shared_ptr<bridge::PageBridge> bridge) {
  auto links = std::make_shared<CurrentDeepLinks>(std::move(bridge));
  runtime::Service service;
  service.name = "deep-link";
  service.setup = [links](runtime::App& app) -> Status {
    // Setup checks this process's own command line, so a URL carried by this launch is current
    // from the start.
    links->take(app, text_args(app.launch_environment()));
    return {};
  };
  service.on_command = [links](runtime::CommandCall& call) { return on_command(links, call); };
  service.on_later_launch = [links](runtime::App& app, const std::vector<std::string>& argv) {
    links->take(app, argv);
  };
  return service;
}

Status register_all_url_schemes(runtime::App& app) {
  auto schemes = schemes_of(app);
  if (!schemes) return {};
  for (const auto& scheme : *schemes)
    if (Status s = register_url_scheme(app, scheme); !s) return s;
  return {};
}

Status register_url_scheme(runtime::App& app, const std::string& scheme) {
  const auto& env = app.launch_environment();
  const auto& executable = env.executable;
  if (!executable) return fail(executable.error());
  // The entry file is named after the executable's base name, e.g. /usr/bin/foo gives
  // foo-handler.desktop.
  std::string exe_name = support::to_valid_utf8(GCharPtr(g_path_get_basename(executable->c_str())).get());
  std::string file_name = exe_name + "-handler.desktop";
  auto program = runtime::resolve_program_file(env);
  if (!program) return fail(program.error());
  std::string exec = handler_exec_value(support::to_valid_utf8(*program));
  std::string mime = scheme_mime_type(scheme);
  const std::string& product = app.context().config.product_name;
  std::string name = product.empty() ? file_name : product;

  auto data = locate_directory(BaseDirectory::Data);
  if (!data) return fail("could not find the user's data directory");
  std::string dir = *data + "/applications";
  if (g_mkdir_with_parents(dir.c_str(), 0777) != 0) return fail(support::os_error_text(errno));
  std::string path = dir + "/" + file_name;
  // nullopt here means the file already lists this type with this Exec, or has no Desktop Entry
  // section; either way the file is left untouched.
  if (auto text = updated_handler_entry(read_file(path), name, exec, mime))
    if (Status s = write_file(path, *text); !s) return s;

  // Both tools run even when the entry was unchanged: first the desktop database is rebuilt, then
  // the entry is set as default for the scheme's MIME type.
  if (Status s = run_os_command("update-desktop-database", {dir}); !s) return s;
  return run_os_command("xdg-mime", {"default", file_name, mime});
}

}  // namespace tavro::services::deep_link
