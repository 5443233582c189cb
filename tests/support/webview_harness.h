#pragma once
// A real WebKit web view inside the test process, with the application's web-context and
// web-view hooks applied, pages served from a loopback socket (the development origin) and
// from a stand-in of the built-in page scheme, and script evaluation that waits for the
// page's promises. Used by tests and benchmarks; header-only so each can compile it.
//
// Without a display or session bus (plain ctest) it starts its own Xvfb and dbus-daemon.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "runtime/window.h"

namespace tavro::test {

using Clock = std::chrono::steady_clock;

// A child process started for the run and stopped with it.
class Child {
 public:
  Child() = default;
  // Starts `argv`; pipes the caller opened stay open in the child, so it can report on them.
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Reads one line that a child writes to `fd`, or "" after `timeout`.
inline std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// A display and a session bus for the whole run: the ones given, or private ones.
class Headless {
 public:
  static void ensure() {
    static Headless instance;
    (void)instance;
  }

 private:
  Headless() {
    if (!std::getenv("DISPLAY")) {
      int fds[2];
      if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
      xvfb_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                               "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
      close(fds[1]);
      std::string display = read_line(fds[0], std::chrono::seconds(20));
      close(fds[0]);
      if (display.empty()) throw std::runtime_error("Xvfb did not start");
      setenv("DISPLAY", (":" + display).c_str(), 1);
    }
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      int fds[2];
      if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
      bus_ = std::make_unique<Child>(
          std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])});
      close(fds[1]);
      std::string address = read_line(fds[0], std::chrono::seconds(20));
      close(fds[0]);
      if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  std::unique_ptr<Child> xvfb_, bus_;
};

// Pages by path on http://localhost:PORT, one request per connection.
class LoopbackServer {
 public:
  LoopbackServer(uint16_t port, std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The test runner lets one test at a time have the development port: one that finds it
    // taken was registered without the runner's lock, or something else holds it.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot bind the loopback port " + std::to_string(port) + ": " + std::strerror(errno));
    listen(listener_, 16);
    if (pipe(stop_) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }

 private:
  void serve() {
    for (;;) {
      pollfd p[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      answer(client);
      close(client);
    }
  }
  void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return;
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
    }
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    path = path.substr(0, path.find_first_of("?#"));
    auto page = pages_.find(path);
    std::string body = page == pages_.end() ? "not found" : page->second;
    std::string head = std::string(page == pages_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                       "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    std::string out = head + body;
    for (size_t sent = 0; sent < out.size();) {
      ssize_t n = write(client, out.data() + sent, out.size() - sent);
      if (n <= 0) return;
      sent += size_t(n);
    }
  }

  std::map<std::string, std::string> pages_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// Runs the default main context until `done` or the timeout; false on timeout.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // A ticking source, so that a blocking iteration wakes up to look at the clock.
  guint tick = g_timeout_add(20, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
  bool finished = true;
  while (!done()) {
    if (Clock::now() >= deadline) {
      finished = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return finished;
}

inline void pump_for(std::chrono::milliseconds duration) {
  auto end = Clock::now() + duration;
  pump_until([&] { return Clock::now() >= end; }, duration + std::chrono::milliseconds(100));
}

// A window `window_label` holding the web view `label`, set up as the application sets up
// its own, in a private ephemeral web context.
class BridgeWebView {
 public:
  BridgeWebView(runtime::App& app, std::map<std::string, std::string> builtin_pages, std::string label = "main",
                std::string window_label = "main")
      : app_(app), builtin_pages_(std::move(builtin_pages)), label_(std::move(label)) {
    Headless::ensure();
    runtime::init_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display");
    GObj<WebKitWebsiteDataManager> data(adopt_ref, webkit_website_data_manager_new_ephemeral());
    context_ = GObj<WebKitWebContext>(adopt_ref, webkit_web_context_new_with_website_data_manager(data.get()));
    register_builtin_pages();
    app.web_context_created(context_.get());

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webview_ = std::make_shared<runtime::WebView>(label_, window_label, view_);
    app.webview_created(*webview_);
    app.add_window(std::make_shared<runtime::Window>(window_label, GTK_WINDOW(window_)), webview_);
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<BridgeWebView*>(self)->loads_++;
                     }),
                     this);
  }
  ~BridgeWebView() {
    gtk_widget_destroy(window_);
    pump_for(std::chrono::milliseconds(50));
  }

  WebKitWebView* view() const { return view_; }
  const std::shared_ptr<runtime::WebView>& webview() const { return webview_; }

  // Loads `url` and waits for the load to finish.
  bool load(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    int before = loads_;
    webkit_web_view_load_uri(view_, url.c_str());
    return pump_until([&] { return loads_ > before; }, timeout);
  }

  // Runs `body` as an async function in the page and returns the JSON text of its
  // result, or "ERROR: ..." when it throws, or "TIMEOUT".
  std::string run(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    struct Outcome {
      bool done = false;
      std::string text;
    };
    auto outcome = std::make_shared<Outcome>();
    std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    auto* held = new std::shared_ptr<Outcome>(outcome);
    webkit_web_view_call_async_javascript_function(
        view_, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Outcome>> out(static_cast<std::shared_ptr<Outcome>*>(data));
          GError* raw = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
          if (raw) {
            (*out)->text = std::string("ERROR: ") + raw->message;
            g_error_free(raw);
          } else {
            char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("undefined");
            (*out)->text = text;
            g_free(text);
            g_object_unref(value);
          }
          (*out)->done = true;
        },
        held);
    if (!pump_until([&] { return outcome->done; }, timeout)) return "TIMEOUT";
    return outcome->text;
  }

 private:
  // The built-in page scheme, serving `builtin_pages_` by path.
  void register_builtin_pages() {
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_.get()),
                                                          "appasset");
    webkit_web_context_register_uri_scheme(
        context_.get(), "appasset",
        [](WebKitURISchemeRequest* request, gpointer self) {
          auto& pages = static_cast<BridgeWebView*>(self)->builtin_pages_;
          auto page = pages.find(webkit_uri_scheme_request_get_path(request));
          if (page == pages.end()) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
          }
          GInputStream* stream = g_memory_input_stream_new_from_data(page->second.data(), gssize(page->second.size()),
                                                                     nullptr);
          webkit_uri_scheme_request_finish(request, stream, gint64(page->second.size()), "text/html");
          g_object_unref(stream);
        },
        this, nullptr);
  }

  runtime::App& app_;
  std::map<std::string, std::string> builtin_pages_;
  std::string label_;
  GObj<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<runtime::WebView> webview_;
  int loads_ = 0;
};

}  // namespace tavro::test
