/*
 * Takes a parsed command call through its checks in a fixed order: the bridge key, the access
 * table's grants, the "plugin:" name split and the service lookup. It then hands the call to that
 * service's command handler. A wrong key gets no reply at all and goes only to the drop log, while
 * each other refusal rejects through the responder. The helpers split command names, judge the
 * page's origin and build the wrong-key line.
 */
#include "bridge/dispatch.h"

#include "bridge/channel_send.h"
#include "bridge/json_text.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::bridge {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// A handler that throws still owes the page its one reply.
void run_service(const runtime::Service& service, runtime::CommandCall& call, const std::string& command) {
  // The responder is held here so that the catch block can still reject through it.
  auto responder = call.responder;
  bool handled = false;
  try {
    // A service without a command handler counts as not handling the command.
    handled = service.on_command && service.on_command(call);
  } catch (const std::exception& e) {
    responder->reject(e.what());
    return;
  }
  // The text uses the short command name, the part after "|".
  if (!handled) responder->reject("Command " + command + " not found");
}

}  // namespace

context::CallOrigin is_local_page(const support::Url& url) {
  // Any port or path passes; only the scheme and host are compared.
  if (url.scheme() == "appasset" && url.hostname() == "localhost") return context::Local{};
  return context::Remote{url};
}

std::optional<ServiceCommand> split_command_name(std::string_view name) {
  // "plugin:" with nothing after it gives an empty service name.
  if (name.substr(0, kPluginPrefix.size()) != kPluginPrefix) return std::nullopt;
  std::string_view rest = name.substr(kPluginPrefix.size());
  size_t bar = rest.find('|');
  // "plugin:svc" gives service "svc" and an empty command.
  if (bar == std::string_view::npos) return ServiceCommand{std::string(rest), ""};
  std::string_view command = rest.substr(bar + 1);
  // "plugin:svc|cmd|extra" gives service "svc" and command "cmd"; everything from the second bar
  // on is dropped.
  return ServiceCommand{std::string(rest.substr(0, bar)), std::string(command.substr(0, command.find('|')))};
}

std::string wrong_key_line(const BridgeKey& expected, std::string_view carried) {
  // Enough to recognise a mistake; a page that sends megabytes of key gets no more.
  constexpr size_t kShownBytes = 64;
  const std::string& hidden = expected.text();
  std::string shown;
  size_t at = 0;
  while (at < carried.size() && shown.size() < kShownBytes) {
    // Each whole copy of the expected key inside the carried text is replaced by "(hidden)".
    if (carried.compare(at, hidden.size(), hidden) == 0) {
      shown += "(hidden)";
      at += hidden.size();
    } else {
      shown += carried[at++];
    }
  }
  std::string line = "refused a page command that carried a wrong bridge key: " + dump_json(Json(shown));
  // Added when the loop stopped before the end. shown counts output bytes, and each "(hidden)"
  // adds eight, so text made of keys can stop early.
  if (at < carried.size()) line += " (cut short, " + std::to_string(carried.size()) + " bytes)";
  return line + "\n";
}

bool admit_key(PageBridge& bridge, std::string_view carried) {
  if (bridge.key().matches(carried)) return true;
  bridge.drops().dropped(DropKind::kWrongKey, wrong_key_line(bridge.key(), carried));
  return false;
}

bool is_top_level_origin(const support::Url& origin, std::string_view top_address) {
  auto top = support::Url::parse(top_address);
  return top && top->scheme_view() == origin.scheme_view() && top->hostname_view() == origin.hostname_view() &&
         top->port_view() == origin.port_view();
}

void dispatch_command(runtime::App& app, PageBridge& bridge, const std::shared_ptr<runtime::WebView>& webview,
                      CommandRequest request, std::shared_ptr<runtime::CommandResponder> responder) {
  // However the call ends here, refused or run, a large body is freed on a worker.
  runtime::ReleaseOffMain release_request(app.workers(), request.body);
  // Local for the app's own pages and Remote with the URL otherwise; both the grant check and the
  // gate below use it.
  context::CallOrigin origin = is_local_page(request.origin);

  if (!admit_key(bridge, request.key)) {
    responder->withhold();  // a caller without the key learns nothing, not even a refusal
    return;
  }

  const auto& table = app.context().access;
  std::optional<context::MatchingGrants> grants =
      table.check_command_access(request.command, webview->window_label(), webview->label(), origin);
  const bool has_own_manifest = table.has_own_manifest();

  auto split = split_command_name(request.command);
  // A command without the prefix from a local page skips the grant check unless the app has its
  // own manifest; a plugin command and any remote call always need a grant.
  bool needs_grant = split || std::holds_alternative<context::Remote>(origin) || has_own_manifest;
  // The channel fetch command is exempt from the grant requirement.
  if (needs_grant && request.command != kChannelFetchCommand && !grants) {
    responder->reject("Command " + request.command + " not allowed by ACL");
    return;
  }

  if (!split) {
    responder->reject("Command " + request.command + " not found");
    return;
  }
  const runtime::Service* service = app.find_service(split->service);
  if (!service) {
    responder->reject("plugin " + split->service + " not found");
    return;
  }
  runtime::CommandCall call{app,           webview, split->command, std::move(request.body), std::move(request.headers),
                            responder, std::move(grants)};
  run_service(*service, call, split->command);
  // A synchronous command has answered by now; one handed elsewhere took its body along.
  runtime::release_off_main(app.workers(), std::move(call.body));
}

}  // namespace tavro::bridge
