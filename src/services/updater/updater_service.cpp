/*
 * Registers the "updater" service. The page checks for, downloads and installs releases through
 * it. Set-up reads the settings and build facts once into shared state. Each command found in the
 * table then runs on a private pool with a snapshot of that state. check keeps the found
 * PendingUpdate in the webview's resource table and returns its rid. download verifies the
 * artifact's signature and keeps the bytes under a second rid, and install consumes both rids.
 * download_and_install does both steps without keeping the bytes. At exit, pending installations
 * are settled.
 */
#include "services/updater/updater_service.h"

#include <cstdlib>
#include <memory>

#include "bridge/arguments.h"
#include "bridge/page_channel.h"
#include "build_config.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "runtime/launch_environment.h"
#include "runtime/resource_table.h"
#include "runtime/worker_pool.h"
#include "services/app/bundle_kind.h"
#include "services/updater/installations.h"
#include "services/updater/minisign.h"
#include "services/updater/package_install.h"
#include "services/updater/progress_relay.h"
#include "services/updater/release_manifest.h"
#include "services/updater/update_check.h"
#include "services/updater/update_download.h"

namespace tavro::services {

namespace {

// At most this many updater commands run at once; more wait for one of them to end.
constexpr unsigned kUpdaterThreads = 16;

using runtime::CommandCall;
using namespace updater;

// What set-up read, shared by every call.
struct UpdaterState {
  UpdaterSettings settings;
  BuildFacts build;
  std::shared_ptr<bridge::PageBridge> bridge;  // download progress goes to the page through it
};

// Each element must be a two-string array, as in [["Accept","text/plain"]]. Pairs keep their order
// and repeats are kept. An empty array gives no pairs, and the first malformed element fails the
// whole argument.
Result<HeaderPairs> read_header_pairs(const Json& value) {
  if (!value.is_array()) return fail(bridge::type_mismatch("an array", value));
  HeaderPairs pairs;
  for (const Json& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return fail(bridge::type_mismatch("a pair of strings", pair));
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return pairs;
}

// An absent "headers" argument yields nullopt rather than an empty list.
Result<std::optional<HeaderPairs>> read_headers_argument(const CommandCall& call) {
  return bridge::read_optional_argument_with<HeaderPairs>(call, "headers", read_header_pairs);
}

// The date becomes RFC 3339 text or null, and missing notes become a null body. The raw manifest
// is returned with its keys sorted.
Result<Json> update_metadata(runtime::ResourceId rid, const PendingUpdate& update) {
  Json date = nullptr;
  if (update.date) {
    auto text = format_rfc3339(*update.date);
    if (!text) return fail(text.error());
    date = std::move(*text);
  }
  Json out = Json::object();
  out["rid"] = rid;
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  out["date"] = std::move(date);
  out["body"] = update.notes ? Json(*update.notes) : Json(nullptr);
  out["rawJson"] = with_sorted_keys(update.raw_json);
  return out;
}

// Arguments are read in order, and the first malformed one fails the call before any request is
// made.
Result<Json> check(const UpdaterState& state, CommandCall& call) {
  CheckArguments args;
  auto headers = read_headers_argument(call);
  if (!headers) return fail(headers.error());
  if (*headers) args.headers = std::move(**headers);
  auto timeout = bridge::read_optional_argument<uint64_t>(call, "timeout");
  if (!timeout) return fail(timeout.error());
  args.timeout_ms = *timeout;
  auto proxy = bridge::read_optional_argument<std::string>(call, "proxy");
  if (!proxy) return fail(proxy.error());
  args.proxy = std::move(*proxy);
  auto target = bridge::read_optional_argument<std::string>(call, "target");
  if (!target) return fail(target.error());
  args.target = std::move(*target);

  auto found = check_for_update(args, state.settings, state.build);
  if (!found) return fail(found.error());
  // No newer release answers null and keeps nothing in the resource table.
  if (!*found) return Json(nullptr);
  auto update = std::make_shared<PendingUpdate>(std::move(**found));
  // The date is written before the update is kept, so a failure leaves nothing behind.
  auto metadata = update_metadata(0, *update);
  if (!metadata) return fail(metadata.error());
  // The rid belongs to this webview's table, so another webview cannot use it.
  auto rid = runtime::webview_resources(call.app, *call.webview)->add(update);
  (*metadata)["rid"] = rid;
  return metadata;
}

// The channel is optional only so the struct can start empty. A successful read_download_arguments
// always fills it.
struct DownloadArguments {
  runtime::ResourceId rid = 0;
  std::optional<bridge::PageChannel> channel;
  std::optional<HeaderPairs> headers;
  std::optional<uint64_t> timeout_ms;
};

// "rid" and the "onEvent" channel are required. Headers and timeout are optional and left unset
// when absent.
Result<DownloadArguments> read_download_arguments(const UpdaterState& state, CommandCall& call) {
  DownloadArguments args;
  auto rid = bridge::read_argument<runtime::ResourceId>(call, "rid");
  if (!rid) return fail(rid.error());
  args.rid = *rid;
  auto channel = bridge::read_page_channel(call, *state.bridge, "onEvent");
  if (!channel) return fail(channel.error());
  args.channel.emplace(std::move(*channel));
  auto headers = read_headers_argument(call);
  if (!headers) return fail(headers.error());
  // Headers stay optional, so their absence keeps the headers the check used.
  args.headers = std::move(*headers);
  auto timeout = bridge::read_optional_argument<uint64_t>(call, "timeout");
  if (!timeout) return fail(timeout.error());
  args.timeout_ms = *timeout;
  return args;
}

// The verified artifact and the update it belongs to.
struct Fetched {
  std::shared_ptr<PendingUpdate> update;
  ArtifactBytes bytes;
};

// Takes the stored update, applies this call's header and timeout overrides to a copy and
// downloads, relaying each progress event to the page. The bytes are checked against the
// configured public key and version before anything is returned.
Result<Fetched> fetch_verified(const UpdaterState& state, CommandCall& call, const DownloadArguments& args) {
  auto stored = runtime::webview_resources(call.app, *call.webview)->get<PendingUpdate>(args.rid);
  if (!stored) return fail(stored.error());
  PendingUpdate update = **stored;  // a copy: the kept entry never changes
  if (args.headers) {
    // The page's headers replace the check's headers on the copy only.
    auto replaced = append_headers(*args.headers);
    if (!replaced) return fail(replaced.error());
    update.request.headers = std::move(*replaced);
  }
  if (args.timeout_ms) update.request.timeout = timeout_from_millis(*args.timeout_ms);

  ProgressRelay relay(*args.channel);
  auto bytes = download_update(update, state.build, [&](std::string event) { relay.send(std::move(event)); });
  if (!bytes) return fail(bytes.error());
  // Verification runs only after the whole artifact has arrived. A bad signature drops the bytes
  // and keeps nothing.
  if (Status s = verify_update_signature(*bytes, update.signature, update.pubkey, update.version,
                                         update.require_signed_version);
      !s)
    return fail(s.error());
  // The stored update is returned, not the overridden copy.
  return Fetched{std::move(*stored), std::move(*bytes)};
}

Result<Json> download(const UpdaterState& state, CommandCall& call) {
  auto args = read_download_arguments(state, call);
  if (!args) return fail(args.error());
  auto fetched = fetch_verified(state, call, *args);
  if (!fetched) return fail(fetched.error());
  // The verified bytes are kept as their own resource, and install needs both this rid and the
  // update's rid.
  auto package = std::make_shared<DownloadedPackage>(DownloadedPackage{std::move(fetched->bytes)});
  return Json(runtime::webview_resources(call.app, *call.webview)->add(package));
}

Result<Json> install(const UpdaterState& state, CommandCall& call) {
  auto update_rid = bridge::read_argument<runtime::ResourceId>(call, "update_rid");
  if (!update_rid) return fail(update_rid.error());
  auto bytes_rid = bridge::read_argument<runtime::ResourceId>(call, "bytes_rid");
  if (!bytes_rid) return fail(bytes_rid.error());
  auto restart = bridge::read_optional_argument<bool>(call, "restart_after_install");
  if (!restart) return fail(restart.error());
  auto table = runtime::webview_resources(call.app, *call.webview);
  auto update = table->get<PendingUpdate>(*update_rid);
  if (!update) return fail(update.error());
  auto package = table->get<DownloadedPackage>(*bytes_rid);
  if (!package) return fail(package.error());
  // The program file is resolved through the update's stored function at install time, and the
  // bundle kind is the running build's.
  if (Status s = install_update((*package)->bytes, (*update)->program_file, state.build.bundle_kind); !s)
    return fail(s.error());
  (void)table->close(*bytes_rid);
  return Json(nullptr);
}

Result<Json> download_and_install(const UpdaterState& state, CommandCall& call) {
  auto args = read_download_arguments(state, call);
  if (!args) return fail(args.error());
  // Accepted and without effect here: the page restarts the client when it wants to.
  auto restart = bridge::read_optional_argument<bool>(call, "restart_after_install");
  if (!restart) return fail(restart.error());
  auto fetched = fetch_verified(state, call, *args);
  if (!fetched) return fail(fetched.error());
  // The bytes live only for this call and never enter the resource table.
  if (Status s = install_update(fetched->bytes, fetched->update->program_file, state.build.bundle_kind); !s)
    return fail(s.error());
  return Json(nullptr);
}

using Command = Result<Json> (*)(const UpdaterState&, CommandCall&);

// on_command scans this table by name, and the first entry with the call's command name runs.
struct Entry {
  std::string_view name;
  Command run;
};
constexpr Entry kCommands[] = {
    {"check", check},
    {"download", download},
    {"install", install},
    {"download_and_install", download_and_install},
};

// A named variable that is unset or set to an empty string adds no CA file.
std::optional<std::string> test_ca_file() {
  // Only a build made for tests names a variable; a release build trusts the system alone.
  std::string_view variable = build::kUpdateTestCaVariable;
  if (variable.empty()) return std::nullopt;
  const char* file = std::getenv(std::string(variable).c_str());
  if (!file || !*file) return std::nullopt;
  return std::string(file);
}

}  // namespace

// The state is a shared pointer to a shared pointer, so the command handler, built before set-up
// runs, sees whatever set-up later publishes.
runtime::Service make_updater_service(std::shared_ptr<bridge::PageBridge> bridge) {
  auto state = std::make_shared<std::shared_ptr<const UpdaterState>>();
  // Updater commands wait on the network and on the user for as long as those take; on
  // threads of their own they never hold the workers other commands need. Only the service
  // holds the pool, so the last one to let it go is never one of its threads.
  auto pool = std::make_shared<runtime::WorkerPool>(kUpdaterThreads);
  return runtime::Service{
      .name = "updater",
      .setup = [state, bridge](runtime::App& app) -> Status {
        // Without an updater section the reader gets null. It refuses null as not an object, so
        // set-up fails.
        const Json* value = app.context().config.plugin("updater");
        auto settings = read_updater_settings(value ? *value : Json(nullptr));
        if (!settings) return fail(settings.error());
        BuildFacts build{
            .current_version = app.context().package.version,
            .bundle_kind = current_bundle_kind(),
            .program_file = [&app] { return runtime::resolve_program_file(app.launch_environment()); },
            .user_agent = "tavro-updater/" + app.context().package.version.to_string(),
            .extra_ca_file = test_ca_file(),
        };
        *state = std::make_shared<const UpdaterState>(UpdaterState{std::move(*settings), std::move(build), bridge});
        return {};
      },
      .on_command = [state, pool](CommandCall& call) {
        for (const auto& entry : kCommands) {
          if (entry.name != call.command) continue;
          // The state is snapshotted on the dispatching thread, so a command sent before set-up
          // carries null and answers "the updater is not set up".
          std::shared_ptr<const UpdaterState> current = *state;
          bridge::answer_async(*pool, call, [current, run = entry.run](CommandCall& c) -> Result<Json> {
            if (!current) return fail("the updater is not set up");
            return run(*current, c);
          });
          return true;
        }
        // false tells the caller the command is not the updater's.
        return false;
      },
      // The process ends right after the exit hooks, installations or not. While it waits
      // for one, the windows are off the screen: nothing answers in them any more.
      .on_exit =
          [](runtime::App& app) {
            // Pending installations are given the swap and installer waits, and the windows are
            // hidden through the callback while the exit waits.
            installations().settle_for_exit(kExitWaitForSwap, kExitWaitForInstaller,
                                            [&app] { app.hide_windows_now(); });
          },
  };
}

}  // namespace tavro::services
