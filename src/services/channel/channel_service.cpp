/*
 * Builds the service through which a page fetches channel data parked in the shared bridge, looked
 * up by the calling webview's label and the request headers.
 */
#include "services/channel/channel_service.h"

#include "bridge/channel_store.h"
#include "runtime/window.h"

namespace tavro::services {

runtime::Service make_channel_service(std::shared_ptr<bridge::PageBridge> bridge) {
  runtime::Service service;
  service.name = "__BRIDGE_CHANNEL__";
  service.on_command = [bridge](runtime::CommandCall& call) {
    // Returning false leaves any other command unanswered by this service.
    if (call.command != "fetch") return false;
    auto body = bridge::fetch_channel_data(bridge->channel_data(), call.webview->label(), call.headers);
    if (!body) {
      call.responder->reject(body.error());
    } else {
      std::visit([&](auto&& reply) { call.responder->respond(std::move(reply)); }, std::move(*body));
    }
    return true;
  };
  return service;
}

}  // namespace tavro::services
