#include "services/channel/channel_service.h"

#include "bridge/channel_store.h"
#include "bridge/page_channel.h"
#include "bridge/reply_channel_seam.h"
#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::services {

using namespace bridge;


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
    if (call.command != "fetch") return false;
    auto body = fetch_channel_data(call.app.state<ChannelDataStore>(), call.webview->label(), call.headers);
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
