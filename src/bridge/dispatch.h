#pragma once
// Every page command call, whichever carrier brought it: where it comes from, the key, the
// access table, the gate, and the service that owns the command.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_request.h"
#include "bridge/page_bridge.h"
#include "context/command_grant.h"
#include "runtime/command.h"

namespace tavro::runtime {
class App;
class WebView;
}  // namespace tavro::runtime

namespace tavro::bridge {

// The client's own pages live on appasset://localhost (any port or path).
context::CallOrigin is_local_page(const support::Url& url);

struct ServiceCommand {
  std::string service;  // between "plugin:" and the first "|"
  std::string command;  // between the first "|" and the next one (or the end)
};
// nullopt for a name without the case-sensitive "plugin:" prefix.
std::optional<ServiceCommand> split_command_name(std::string_view name);

// Runs on the main thread. A call with a wrong key gets no reply, only a line on standard
// error or a place in the count of `bridge`'s drop log; every other call gets exactly one reply.
void dispatch_command(runtime::App& app, PageBridge& bridge, const std::shared_ptr<runtime::WebView>& webview,
                      CommandRequest request, std::shared_ptr<runtime::CommandResponder> responder);

// The line written for a call that carried a wrong key: the carried key cut short, never
// the expected one.
std::string wrong_key_line(const BridgeKey& expected, std::string_view carried);
// Checks the key against `bridge`'s; a wrong one goes to its drop log. True when the call
// may go on. Main thread.
bool admit_key(PageBridge& bridge, std::string_view carried);

// Whether a call whose page has the origin `origin` comes from the top-level page shown at
// `top_address`: same scheme, host and port. A frame of another origin is refused.
bool is_top_level_origin(const support::Url& origin, std::string_view top_address);

}  // namespace tavro::bridge
