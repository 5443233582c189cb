/*
 * Builds the "__BRIDGE_CHANNEL__" service. Its set-up installs the reply-channel send hook in the
 * app state. Its command handler answers "fetch" by taking the parked body for the calling web
 * view's label out of the store and responding with it.
 */
#include "bridge/channel_service.h"

#include "bridge/page_channel.h"
#include "bridge/reply_channel_seam.h"
#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::bridge {

Result<ChannelBody> fetch_channel_data(ChannelDataStore& store, std::string_view label,
                                       const support::Headers& headers) {
  auto header = headers.get("Bridge-Channel-Id");
  std::optional<uint32_t> id;
  // A header with characters that are not visible ASCII is treated as missing rather than parsed.
  if (header && is_visible_ascii(*header)) id = parse_u32_decimal(*header);
  if (!id) return fail("missing channel id header");
  // take removes the body, so a second fetch of the same id gets "data not found".
  auto body = store.take(label, *id);
  if (!body) return fail("data not found");
  return std::move(*body);
}

runtime::Service make_channel_service() {
  runtime::Service service;
  service.name = "__BRIDGE_CHANNEL__";
  service.setup = [](runtime::App& app) -> Status {
    app.state<ReplyChannelSeam>().send = [](runtime::App& app, const std::shared_ptr<runtime::WebView>& webview,
                                            CallbackId id, ReplyChannelBody body) {
      return ReplyChannel(id, make_channel_peer(app, webview)).send(std::move(body));
    };
    return {};
  };
  service.on_command = [](runtime::CommandCall& call) {
    // Returning false lets run_service reject the call as not found.
    if (call.command != "fetch") return false;
    auto body = fetch_channel_data(call.app.state<ChannelDataStore>(), call.webview->label(), call.headers);
    if (!body) {
      call.responder->reject(body.error());
    } else {
      // Responds with whichever alternative was parked, JSON text or raw bytes.
      std::visit([&](auto&& reply) { call.responder->respond(std::move(reply)); }, std::move(*body));
    }
    return true;
  };
  return service;
}

}  // namespace tavro::bridge
