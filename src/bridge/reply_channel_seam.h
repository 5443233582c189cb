#pragma once
// Where the message fallback hands a success result that goes through a reply channel
// (short data inline, long data parked and fetched over the command scheme). The channel
// code fills this in at set-up: app.state<bridge::ReplyChannelSeam>().send = ...; until it
// does, such results are sent as callback scripts.
#include <functional>
#include <memory>
#include <variant>

#include "bridge/wire_values.h"
#include "runtime/command.h"
#include "support/result.h"

namespace tavro::runtime {
class App;
class WebView;
}  // namespace tavro::runtime

namespace tavro::bridge {

using ReplyChannelBody = std::variant<runtime::ReplyJson, runtime::ReplyBytes>;

// Sends `body` once to callback `id` of `webview`. Any thread.
using ReplyChannelSender = std::function<Status(runtime::App& app, const std::shared_ptr<runtime::WebView>& webview,
                                                CallbackId id, ReplyChannelBody body)>;

struct ReplyChannelSeam {
  ReplyChannelSender send;  // written once at set-up, before any page exists
};

}  // namespace tavro::bridge
