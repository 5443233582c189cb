#include "shell/start.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/assets/asset_scheme.h"
#include "bridge/bridge.h"
#include "services/channel/channel_service.h"
#include "services/event/event_service.h"
#include "bridge/events.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "services/app/app_service.h"
#include "services/deep_link/deep_link_service.h"
#include "services/global_shortcut/global_shortcut_service.h"
#include "services/image/image_service.h"
#include "services/log/log_service.h"
#include "services/menu/menu_service.h"
#include "services/opener/opener_service.h"
#include "services/os/os_service.h"
#include "services/os/version_detection.h"
#include "services/path/path_service.h"
#include "services/process/process_service.h"
#include "services/resources/resources_service.h"
#include "services/tray/tray_service.h"
#include "services/single_instance/single_instance_service.h"
#include "services/updater/updater_service.h"
#include "services/webview/webview_service.h"
#include "services/window/window_service.h"
#include "shell/configured_windows.h"
#include "shell/context_thread.h"
#include "shell/engine.h"
#include "shell/exit_signals.h"
#include "shell/launch_overrides.h"
#include "shell/link_router.h"
#include "shell/load_probe.h"
#include "shell/presence.h"
#include "shell/setup_hook.h"

namespace tavro::shell {
namespace {

constexpr int kStartFailure = runtime::App::kFailedStartStatus;
constexpr char kBuildFailurePrefix[] = "error while running Tavro desktop application: ";

[[noreturn]] void die(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(kStartFailure);
}

// What start-up installs before the context exists; moved into the application once built.
struct Assembly {
  // The page bridge's key, listeners and parked channel data, handed to the carriers and
  // to every service that emits events, listens or opens channels.
  std::shared_ptr<bridge::PageBridge> bridge;
  std::vector<runtime::Service> services;
  // Told the application once it exists.
  std::vector<std::function<void(runtime::App&, runtime::Window&, const runtime::WindowEvent&)>> window_event_hooks;
  std::function<Status(runtime::App&)> setup;
};

Assembly assemble(LaunchOverrides overrides, GObj<GDBusConnection> session_bus) {
  Assembly a;
  auto page_bridge = bridge::make_page_bridge();
  if (!page_bridge) die("an unexpected error occurred while making the bridge key: " + page_bridge.error());
  a.bridge = std::move(page_bridge).value();

  // ---- Services, in this order; their setups run in the same order at build time.
  //  1 "single-instance" (second-launch callback on_second_instance)
  a.services.push_back(
      services::single_instance::make_single_instance_service(on_second_instance, std::move(session_bus)));
  //  2 "deep-link"
  a.services.push_back(services::deep_link::make_deep_link_service(a.bridge));
  //  3 "os": its facts script waits for the version detection, started here at once
  a.services.push_back(services::os::make_os_service(services::os::start_version_detection()));
  //  4 "process"
  a.services.push_back(services::process::make_process_service());
  //  5 "updater"
  a.services.push_back(services::make_updater_service(a.bridge));
  //  6 "opener" (link-click script on)
  a.services.push_back(services::opener::make_opener_service());
  //  7 "global-shortcut": the setup hook registers the window toggle through `shortcuts`
  auto shortcuts = std::make_shared<services::global_shortcut::GlobalShortcuts>();
  a.services.push_back(services::global_shortcut::make_global_shortcut_service(shortcuts));
  //  8 "link-router": its navigation hook route_navigation holds server_host
  a.services.push_back(make_link_router(std::move(overrides.server_host)));
  //  9 "log"
  a.services.push_back(services::log::make_log_service());

  a.window_event_hooks.push_back(
      [bridge = a.bridge](runtime::App& app, runtime::Window& window, const runtime::WindowEvent& event) {
        handle_window_event(app, *bridge, window, event);
      });

  a.setup = [server_url = std::move(overrides.server_url), shortcuts, bridge = a.bridge](runtime::App& app) mutable {
    return run_shell_setup(app, *bridge, std::move(server_url), *shortcuts);
  };
  return a;
}

std::shared_ptr<const context::BuiltInContext> build_context(const std::function<void()>& meanwhile) {
  auto table = bridge::make_embedded_asset_table();
  std::shared_ptr<const context::BuiltInContext> built;
  Status thread = run_on_context_build_thread([&] {
    // A failure ends the thread without a record, after saying what went wrong.
    try {
      auto result = context::build_builtin_context(std::move(table));
      if (result) {
        built = std::make_shared<const context::BuiltInContext>(std::move(result).value());
      } else {
        std::fprintf(stderr, "%s\n", result.error().c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
    }
  }, meanwhile);
  if (!thread) die(thread.error());
  if (!built) die("failed to build the generated context");
  return built;
}

}  // namespace

int run_client(int argc, char** argv, GObj<GDBusConnection> session_bus) {
  ExitSignals exit_signals;
  runtime::init_main_thread();
  LaunchOverrides overrides = parse_launch_overrides(std::vector<std::string>(argv, argv + argc));
  Assembly assembly = assemble(std::move(overrides), std::move(session_bus));

  // The toolkit's connection to the display, the longer of the two, is made while the
  // context is built; the windowing set-up below finds it made (or fails again without one).
  runtime::App app(build_context([] { gtk_init_check(nullptr, nullptr); }));
  // A signal ends the client as closing its last window does.
  exit_signals.on_signal([&app] { app.exit(0); });
  app.set_launch_environment(runtime::capture_launch_environment(argc, argv));
  // Pages hear a window event before the shell's own hooks act on it.
  bridge::install_events(app, assembly.bridge);
  app.set_permission_handler([&app](runtime::WebView& view, runtime::PermissionRequestKind kind) {
    return answer_permission_request(app.context().access, view, kind);
  });
  for (auto& service : assembly.services) app.add_service(std::move(service));
  for (auto& hook : assembly.window_event_hooks)
    app.on_window_event([&app, hook = std::move(hook)](runtime::Window& w, const runtime::WindowEvent& e) {
      hook(app, w, e);
    });

  if (Status s = app.init_windowing(); !s) die(kBuildFailurePrefix + s.error());
  bridge::install_asset_scheme(app);

  // Built-in page services, each set up at once, in this order; the channel-data service
  // comes last.
  const auto& page_bridge = assembly.bridge;
  for (runtime::Service service :
       {services::make_path_service(), services::make_event_service(page_bridge), services::make_window_service(),
        services::make_webview_service(), services::make_app_service(), services::make_resources_service(),
        services::make_image_service(), services::make_menu_service(page_bridge),
        services::make_tray_service(page_bridge), services::make_channel_service(page_bridge)}) {
    if (Status s = app.add_and_setup_service(std::move(service)); !s) die(kBuildFailurePrefix + s.error());
  }
  // After the services, so each web view gets every service's page script.
  bridge::install_bridge(app, assembly.bridge);
  if (Status s = app.setup_services(); !s) die(kBuildFailurePrefix + s.error());
  install_load_probe(app);

  // The windows' web contexts, kept for the life of the process.
  WebContexts web_contexts;
  int code = app.run([setup = std::move(assembly.setup), &web_contexts](runtime::App& a) -> Status {
    Status s = create_configured_windows(a, web_contexts, setup);
    if (!s) {
      std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
      std::fflush(stderr);
    }
    return s;
  });
  // Nothing runs after the loop: the exit hooks have run, and tearing the application down
  // would wait for workers that may be stuck on the network.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tavro::shell
