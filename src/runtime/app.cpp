/*
 * Holds the registered services, the live windows and web views keyed by label, and the GLib main
 * loop. Services are added and then set up once each; their hooks answer navigation, later
 * launches and exit. Window and web view maps are guarded by windows_mutex_ and lose their entries
 * when the GTK widget is destroyed, through callbacks that reach the App via a shared anchor
 * cleared in the destructor. run starts the loop, calls its start callback as the loop's first
 * event, and after the loop ends runs exit hooks, destroys windows and may call the restart
 * handler; loop_mutex_ orders exit and restart requests made before or during run.
 */
#include "runtime/app.h"

#include "runtime/main_thread.h"

namespace tavro::runtime {

App::App(std::shared_ptr<const context::BuiltInContext> ctx) : context_(std::move(ctx)) {}

// Destroy callbacks that fire after the App is gone read null through the shared anchor and do
// nothing.
App::~App() { *anchor_ = nullptr; }

// Fails without a display; the application registers with no identifier.
Status App::init_windowing() {
  init_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize the windowing toolkit: no display");
  gtk_app_ = GObj<GtkApplication>(adopt_ref, gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
  GErrorPtr error;
  if (!g_application_register(G_APPLICATION(gtk_app_.get()), nullptr, out(error)))
    return fail("failed to register the toolkit application: " + error_text(error));
  return {};
}

// set_up_ runs parallel to services_, same index, and starts false.
void App::add_service(Service service) {
  services_.push_back(std::move(service));
  set_up_.push_back(false);
}

// The new service is the last one, so its index is size() - 1.
Status App::add_and_setup_service(Service service) {
  add_service(std::move(service));
  return setup_service(services_.size() - 1);
}

Status App::setup_services() {
  for (size_t i = 0; i < services_.size(); ++i)
    if (Status status = setup_service(i); !status) return status;
  return {};
}

// The flag is set before setup runs, so a setup that reaches the same index again returns at once;
// a service with no setup counts as done.
Status App::setup_service(size_t index) {
  if (set_up_[index]) return {};
  set_up_[index] = true;
  // Copies: a setup may register further services and move the vector.
  auto setup = services_[index].setup;
  const std::string name = services_[index].name;
  if (!setup) return {};
  if (Status status = setup(*this); !status)
    return fail("failed to set up service \"" + name + "\": " + status.error());
  return {};
}

// The pointer points into services_ and is invalid once a later add moves the vector.
const Service* App::find_service(std::string_view name) const {
  for (const auto& s : services_)
    if (s.name == name) return &s;
  return nullptr;
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<WebView> App::webview(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = webviews_.find(label);
  return it == webviews_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> out;
  out.reserve(windows_.size());
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

std::vector<std::shared_ptr<WebView>> App::webviews() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<WebView>> out;
  out.reserve(webviews_.size());
  for (const auto& [label, view] : webviews_) out.push_back(view);
  return out;
}

// follow runs first so destroy is watched; an existing entry under the same label is replaced.
void App::add_window(std::shared_ptr<Window> window, std::shared_ptr<WebView> webview) {
  TAVRO_MAIN_THREAD_ONLY();
  follow(window, webview);
  std::lock_guard lock(windows_mutex_);
  if (window) windows_[window->label()] = std::move(window);
  if (webview) webviews_[webview->label()] = std::move(webview);
}

// Each Watch is owned by its signal connection; weak pointers keep the callback from holding the
// window or web view alive.
void App::follow(const std::shared_ptr<Window>& window, const std::shared_ptr<WebView>& webview) {
  struct Watch {
    std::shared_ptr<App*> anchor;
    std::weak_ptr<Window> window;
    std::weak_ptr<WebView> webview;
  };
  if (window && window->gtk())
    connect_owned(window->gtk(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                    auto* watch = static_cast<Watch*>(p);
                    auto window = watch->window.lock();
                    if (App* app = *watch->anchor; app && window) app->window_destroyed(window);
                  }),
                  std::make_unique<Watch>(Watch{anchor_, window, {}}));
  if (webview && webview->webkit())
    connect_owned(webview->webkit(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                    auto* watch = static_cast<Watch*>(p);
                    auto webview = watch->webview.lock();
                    if (App* app = *watch->anchor; app && webview) app->webview_destroyed(webview);
                  }),
                  std::make_unique<Watch>(Watch{anchor_, {}, webview}));
}

// Destroyed is sent even for a window already replaced under its label; removal happens only when
// the map still holds this same window.
void App::window_destroyed(const std::shared_ptr<Window>& window) {
  window_event(*window, {.kind = WindowEvent::Kind::Destroyed});
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(window->label());
    if (it == windows_.end() || it->second != window) return;  // replaced under its label
  }
  remove_window(window->label());
}

// The closed hooks run whether or not the web view was still in the map.
void App::webview_destroyed(const std::shared_ptr<WebView>& webview) {
  {
    std::lock_guard lock(windows_mutex_);
    auto it = webviews_.find(webview->label());
    if (it != webviews_.end() && it->second == webview) webviews_.erase(it);
  }
  for (const auto& hook : webview_closed_hooks_) hook(*webview);
}

// Removing the last window ends the program through exit(0); any web view whose window label
// matches goes in the same locked step.
void App::remove_window(std::string_view label) {
  TAVRO_MAIN_THREAD_ONLY();
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    windows_.erase(it);
    // The window's web views go with it.
    for (auto v = webviews_.begin(); v != webviews_.end();)
      v = v->second->window_label() == label ? webviews_.erase(v) : std::next(v);
    last = windows_.empty();
  }
  if (last) exit(0);
}

void App::remove_webview(std::string_view label) {
  TAVRO_MAIN_THREAD_ONLY();
  std::lock_guard lock(windows_mutex_);
  auto it = webviews_.find(label);
  if (it != webviews_.end()) webviews_.erase(it);
}

// Every service with a navigation hook must allow; the first refusal ends the check.
bool App::decide_navigation(WebView& view, const support::Url& url) const {
  for (const auto& s : services_)
    if (s.on_navigation && !s.on_navigation(view, url)) return false;
  return true;
}

void App::later_launch(const std::vector<std::string>& argv) {
  for (const auto& s : services_)
    if (s.on_later_launch) s.on_later_launch(*this, argv);
}

void App::web_context_created(WebKitWebContext* context) const {
  for (const auto& hook : web_context_hooks_) hook(context);
}

void App::webview_created(WebView& view) const {
  for (const auto& hook : webview_hooks_) hook(view);
}

void App::window_event(Window& window, const WindowEvent& event) const {
  for (const auto& hook : window_event_hooks_) hook(window, event);
}

// The guard runs before CloseRequested is sent, and the event is sent whether or not the close was
// prevented.
bool App::close_requested(Window& window) const {
  const bool prevented = close_guard_ && close_guard_(window);
  window_event(window, {.kind = WindowEvent::Kind::CloseRequested});
  return prevented;
}

PermissionAnswer App::decide_permission(WebView& view, PermissionRequestKind kind) const {
  return permission_hook_ ? permission_hook_(view, kind) : PermissionAnswer::NoDecision;
}

// Only the first call counts: later codes are ignored. Before the loop is published, the quit
// happens in loop_started.
void App::exit(int code) {
  std::lock_guard lock(loop_mutex_);
  if (exit_requested_) return;
  exit_requested_ = true;
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);  // thread-safe
}

void App::hide_windows_now() {
  TAVRO_MAIN_THREAD_ONLY();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w; w = w->next) gtk_widget_hide(GTK_WIDGET(w->data));
  g_list_free(toplevels);
  // The requests wait in the connection's buffer for the loop to flush it; a round trip
  // tells that the server has them done.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

// Refused once the loop has ended, since no one would act on it; otherwise marks the restart and
// exits with 0.
bool App::request_restart() {
  {
    std::lock_guard lock(loop_mutex_);
    if (loop_ended_) return false;
    restart_requested_ = true;
  }
  exit(0);
  return true;
}

bool App::restart_requested() const {
  std::lock_guard lock(loop_mutex_);
  return restart_requested_;
}

namespace {
// Lives on run's stack; `ran` tells run whether the idle source still holds a pointer to it.
struct LoopStart {
  App* app;
  GMainLoop* loop;
  std::function<Status(App&)>* callback;
  bool ran = false;
  bool failed = false;
};
}  // namespace

// If start fails, `failed` makes run return kFailedStartStatus even when exit was already called
// with another code.
gboolean App::loop_started(gpointer data) {
  auto* s = static_cast<LoopStart*>(data);
  App& app = *s->app;
  s->ran = true;
  {
    // Published only now that the loop runs: a quit before g_main_loop_run would be lost.
    std::lock_guard lock(app.loop_mutex_);
    if (app.exit_requested_) {
      g_main_loop_quit(s->loop);
      return G_SOURCE_REMOVE;
    }
    app.loop_ = s->loop;
  }
  if (*s->callback && !(*s->callback)(app).ok()) {
    s->failed = true;
    app.exit(kFailedStartStatus);
  }
  return G_SOURCE_REMOVE;
}

// An exit requested before run skips the loop entirely but still runs the shutdown steps below.
int App::run(std::function<Status(App&)> on_loop_started) {
  init_main_thread();
  GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  LoopStart start{this, loop.get(), &on_loop_started};
  bool exit_first;
  {
    std::lock_guard lock(loop_mutex_);
    exit_first = exit_requested_;
  }
  if (!exit_first) {
    // The highest priority makes it the loop's first event.
    guint source = g_idle_add_full(G_PRIORITY_HIGH, &App::loop_started, &start, nullptr);
    g_main_loop_run(loop.get());
    if (!start.ran) g_source_remove(source);  // `start` dies with this frame
  }
  {
    std::lock_guard lock(loop_mutex_);
    loop_ = nullptr;
    // From here request_restart returns false, and later exit calls only set the flag and code.
    loop_ended_ = true;
  }

  for (const auto& s : services_)
    if (s.on_exit) s.on_exit(*this);

  // windows() returns a copy, so destroy callbacks that change the maps do not disturb this loop;
  // their exit(0) is ignored because exit already ran.
  for (const auto& w : windows())
    if (GtkWindow* gw = w->gtk()) gtk_widget_destroy(GTK_WIDGET(gw));
  close_main_thread();

  // The restart handler runs only after windows are destroyed and the main thread is closed.
  if (restart_requested() && restart_handler_) restart_handler_(*this);
  std::lock_guard lock(loop_mutex_);
  // A failed start wins over any exit code.
  return start.failed ? kFailedStartStatus : exit_code_;
}

}  // namespace tavro::runtime
