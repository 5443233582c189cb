#pragma once
// The application layer: services in registration order, windows and web views by label,
// the event loop, hooks the shell installs, workers for asynchronous work, the resource
// tables. Services keep their own state; what several share (the page bridge) start-up
// hands to each of them.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/launch_environment.h"
#include "runtime/resource_table.h"
#include "runtime/service.h"
#include "runtime/window.h"
#include "runtime/worker_pool.h"

namespace tavro::context {
struct BuiltInContext;
}

namespace tavro::runtime {

enum class PermissionRequestKind : int {
  Microphone = 0,
  Camera = 1,
  Geolocation = 2,
  Notifications = 3,
  OtherUserMedia = 5,
  PointerLock = 11,
  Other = 15,
};
enum class PermissionAnswer : int { Grant = 0, Refuse = 1, NoDecision = 2 };

// What happened to a window, as the window layer reports it (sizes in physical pixels).
struct WindowEvent {
  enum class Kind { Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged, ThemeChanged };
  Kind kind;
  int x = 0, y = 0;             // Moved
  int width = 0, height = 0;    // Resized
  bool focused = false;         // Focused
  double scale_factor = 1.0;    // ScaleFactorChanged
  bool dark = false;            // ThemeChanged
};

class App {
 public:
  explicit App(std::shared_ptr<const context::BuiltInContext> ctx);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const context::BuiltInContext& context() const { return *context_; }

  // Captured once by start-up before the services are set up; read-only afterwards.
  void set_launch_environment(LaunchEnvironment env) { launch_environment_ = std::move(env); }
  const LaunchEnvironment& launch_environment() const { return launch_environment_; }

  // Initialises the toolkit and its application object (no id, so no single-instance
  // behaviour of its own) on the calling thread, which becomes the main thread. Fails when
  // there is no display to connect to.
  Status init_windowing();
  GtkApplication* gtk_app() const { return gtk_app_.get(); }

  // Services, in registration order.
  void add_service(Service service);
  // Registers and sets up at once.
  Status add_and_setup_service(Service service);
  // Sets up, in registration order, every service not set up yet; stops at the first
  // failure, whose text names the service.
  Status setup_services();
  const std::vector<Service>& services() const { return services_; }
  const Service* find_service(std::string_view name) const;

  // Windows and web views by label. Any thread; the objects themselves are main-thread only.
  std::shared_ptr<Window> window(std::string_view label) const;
  std::shared_ptr<WebView> webview(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  std::vector<std::shared_ptr<WebView>> webviews() const;
  // Main thread. From here on the application follows the toolkit objects: when the window
  // is destroyed, the window-event hooks hear Destroyed once and the window leaves (with
  // its web views; the last window ends the loop); when a web view is destroyed, it leaves
  // and the web-view-closed hooks run once. Nobody else clears anything.
  void add_window(std::shared_ptr<Window> window, std::shared_ptr<WebView> webview);
  void remove_window(std::string_view label);
  void remove_webview(std::string_view label);

  WorkerPool& workers() { return workers_; }

  // The objects pages hold by id; emptied by the resources service at exit.
  ResourceTables& resources() { return resources_; }

  // Hooks, each called in the order installed. The application runs them: the window
  // layer reports what happened through the calls below.
  using WebContextHook = std::function<void(WebKitWebContext*)>;     // once per web context
  using WebViewHook = std::function<void(WebView&)>;                 // each new web view, before its first load
  using WebViewClosedHook = std::function<void(WebView&)>;           // its toolkit object is gone
  using WindowEventHook = std::function<void(Window&, const WindowEvent&)>;
  using PermissionHook = std::function<PermissionAnswer(WebView&, PermissionRequestKind)>;
  using NavigationHook = std::function<bool(WebView&, const support::Url&)>;
  using CloseGuard = std::function<bool(Window&)>;  // true: a page listener keeps it open
  void on_web_context(WebContextHook hook) { web_context_hooks_.push_back(std::move(hook)); }
  void on_webview(WebViewHook hook) { webview_hooks_.push_back(std::move(hook)); }
  void on_webview_closed(WebViewClosedHook hook) { webview_closed_hooks_.push_back(std::move(hook)); }
  void on_window_event(WindowEventHook hook) { window_event_hooks_.push_back(std::move(hook)); }
  void set_permission_handler(PermissionHook hook) { permission_hook_ = std::move(hook); }
  void set_close_guard(CloseGuard guard) { close_guard_ = std::move(guard); }

  // Main thread, from the window layer.
  void web_context_created(WebKitWebContext* context) const;
  void webview_created(WebView& view) const;
  void window_event(Window& window, const WindowEvent& event) const;
  // The close button or a close command: true when the close guard keeps the window open.
  // The window-event hooks hear CloseRequested either way.
  bool close_requested(Window& window) const;
  // NoDecision when no handler is installed.
  PermissionAnswer decide_permission(WebView& view, PermissionRequestKind kind) const;

  // Keep or cancel: each service's navigation hook in registration order; the first
  // cancel wins.
  bool decide_navigation(WebView& view, const support::Url& url) const;

  // A later launch handed its command line (program first) over: every service's
  // on_later_launch, in registration order. Any thread, once every service is registered.
  void later_launch(const std::vector<std::string>& argv);

  // Runs the loop until the last window closes or exit() is called, then runs the exit
  // hooks in registration order, destroys the windows left and refuses further posts to
  // the main thread. `on_loop_started` is the loop's first event; when it fails the loop
  // ends at once and run returns kFailedStartStatus (the callback reports its own error).
  static constexpr int kFailedStartStatus = 101;
  int run(std::function<Status(App&)> on_loop_started);
  // Any thread. The first request's code wins; before run, run returns at once with it.
  void exit(int code);
  // Main thread. Hides every window of the process and returns once the display server has
  // carried that out, with every request made before it (a window destroyed included): for
  // an exit that still has to wait, while nothing runs the loop.
  void hide_windows_now();

  // Any thread. Ends the loop as exit(0) does and marks the application for a restart: once
  // the exit hooks and the clean-up are done, run calls the restart handler instead of
  // returning. False, with nothing marked, when the loop has already ended.
  bool request_restart();
  bool restart_requested() const;
  using RestartHandler = std::function<void(App&)>;
  void set_restart_handler(RestartHandler handler) { restart_handler_ = std::move(handler); }

 private:
  std::shared_ptr<const context::BuiltInContext> context_;
  LaunchEnvironment launch_environment_;
  std::vector<Service> services_;
  std::vector<bool> set_up_;  // per service
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<WebView>, std::less<>> webviews_;
  std::vector<WebContextHook> web_context_hooks_;
  std::vector<WebViewHook> webview_hooks_;
  std::vector<WebViewClosedHook> webview_closed_hooks_;
  std::vector<WindowEventHook> window_event_hooks_;
  PermissionHook permission_hook_;
  CloseGuard close_guard_;
  ResourceTables resources_;
  WorkerPool workers_;
  static gboolean loop_started(gpointer data);
  void follow(const std::shared_ptr<Window>& window, const std::shared_ptr<WebView>& webview);
  void window_destroyed(const std::shared_ptr<Window>& window);
  void webview_destroyed(const std::shared_ptr<WebView>& webview);
  // Cleared when the application goes, so a toolkit object that outlives it notifies nobody.
  std::shared_ptr<App*> anchor_ = std::make_shared<App*>(this);
  Status setup_service(size_t index);
  GObj<GtkApplication> gtk_app_;
  mutable std::mutex loop_mutex_;
  GMainLoop* loop_ = nullptr;  // while running
  bool exit_requested_ = false;
  int exit_code_ = 0;
  bool loop_ended_ = false;
  bool restart_requested_ = false;
  RestartHandler restart_handler_;
};

}  // namespace tavro::runtime
