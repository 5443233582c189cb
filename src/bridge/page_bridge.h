#pragma once
// The page bridge's state for the life of the process: the key every call must carry, the
// event listeners, the channel messages parked until their page fetches them, and the log of
// what the carriers refuse. Start-up makes one before the first web view exists and hands it
// to the carriers and to every service that emits events, listens or opens channels.
#include <memory>
#include <string>
#include <string_view>

#include "bridge/bridge_key.h"
#include "bridge/channel_send.h"
#include "bridge/channel_store.h"
#include "bridge/drop_log.h"
#include "bridge/event_registry.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::runtime {
class App;
class WebView;
}  // namespace tavro::runtime

namespace tavro::bridge {

class PageBridge {
 public:
  explicit PageBridge(BridgeKey key) : key_(std::move(key)) {}
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  const BridgeKey& key() const { return key_; }
  ListenerRegistry& listeners() { return listeners_; }
  ChannelDataStore& channel_data() { return *channel_data_; }
  // Both carriers' refusals, so that a flood over either shares one budget of lines.
  DropLog& drops() { return drops_; }

  // Native listeners; the handler runs on the emitting thread.
  EventId listen(std::string event, ListenTarget target, NativeHandler handler);
  void unlisten(EventId id);

  // To every listener: the pages of `app`'s web views, then the native ones.
  Status emit_event(runtime::App& app, std::string_view event, const Json& payload);
  // To the listeners that `target` reaches.
  Status emit_event_to(runtime::App& app, const ListenTarget& target, std::string_view event, const Json& payload);
  // To the listeners of one window: "Any", "Window" W and "WebviewWindow" W.
  Status emit_to_window(runtime::App& app, std::string_view window, std::string_view event, const Json& payload);

  // A page listens for close requests of `window` as a window or a web-view window.
  bool page_keeps_window_open(std::string_view window) const;

  // A web view closed: its page listeners, then native listeners of "Webview" with its
  // label, then its parked channel data go.
  void forget_webview(const std::string& label);

  // `webview` of `app` as the far end of a channel.
  ChannelPeer channel_peer(runtime::App& app, std::shared_ptr<runtime::WebView> webview) const;

 private:
  Status emit_scoped(runtime::App& app, std::string_view event, const Json& payload, const EmitScope& scope);

  const BridgeKey key_;
  ListenerRegistry listeners_;
  // Shared with the channels, which may outlive their service.
  std::shared_ptr<ChannelDataStore> channel_data_ = std::make_shared<ChannelDataStore>();
  DropLog drops_;
};

// With a key made here; fails (a start-up failure) when the random source does.
Result<std::shared_ptr<PageBridge>> make_page_bridge();

}  // namespace tavro::bridge
