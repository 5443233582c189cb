#include "bridge/page_channel.h"

#include "bridge/arguments.h"
#include "bridge/callback_script.h"
#include "bridge/json_text.h"
#include "bridge/script_handover.h"
#include "runtime/app.h"
#include "runtime/window.h"

namespace tavro::bridge {

ChannelPeer make_channel_peer(runtime::App& app, std::shared_ptr<runtime::WebView> webview) {
  ChannelPeer peer;
  peer.label = webview->label();
  peer.hand_over = [webview](const std::string& script) { return hand_over_script(webview, script); };
  peer.still_current = [&app, webview] { return app.webview(webview->label()) == webview; };
  peer.store = &app.state<ChannelDataStore>();
  return peer;
}

PageChannel::PageChannel(CallbackId id, ChannelPeer peer) : state_(std::make_shared<State>()) {
  state_->id = id;
  state_->peer = std::move(peer);
}

Status PageChannel::send(ChannelBody body) const {
  uint32_t index = state_->next_index.fetch_add(1);
  return send_channel_message(state_->peer, state_->id, index, std::move(body));
}

Status PageChannel::send_json(const Json& value) const { return send(runtime::ReplyJson{dump_json(value)}); }

Status PageChannel::send_bytes(runtime::Bytes bytes) const { return send(runtime::ReplyBytes{std::move(bytes)}); }

PageChannel::State::~State() {
  (void)peer.hand_over(callback_script(id, "{ end: true, index: " + std::to_string(next_index.load()) + " }"));
}

Result<PageChannel> read_page_channel(runtime::CommandCall& call, std::string_view name) {
  auto id = read_channel_argument(call, name);
  if (!id) return fail(id.error());
  return PageChannel(*id, make_channel_peer(call.app, call.webview));
}

}  // namespace tavro::bridge
