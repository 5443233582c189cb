/*
 * Decides how a fallback call's reply reaches the page and builds the responder that carries it
 * out. plan_fallback_reply gives a callback script for errors and scalar results, and a channel
 * body for bytes and for JSON objects or arrays when the channel is usable. The responder
 * evaluates scripts in the peer and sends bodies through a ReplyChannel. A failed send becomes an
 * error script.
 */
#include "bridge/fallback_reply.h"

#include "bridge/callback_script.h"
#include "bridge/channel_send.h"
#include "bridge/json_text.h"
#include "bridge/page_channel.h"

namespace tavro::bridge {

namespace {

// A result that is not one JSON value goes to the error callback with the parser's text.
std::string script_or_error(const FallbackTarget& target, CallbackId id, std::string_view json) {
  auto script = format_callback_script(id, json);
  if (script) return std::move(*script);
  // The description is a JSON string, so this second formatting cannot fail.
  return callback_script(target.error, dump_json(Json(script.error())));
}

}  // namespace

FallbackAction plan_fallback_reply(const FallbackTarget& target, runtime::CommandReply reply) {
  // The channel is off when the page has custom-protocol IPC blocked, and for the channel fetch
  // command's own reply, which always goes back as a script.
  bool channel = !target.custom_protocol_ipc_blocked && target.command != kChannelFetchCommand;

  // Errors always go as a script to the error callback, whatever the channel setting.
  if (auto* error = std::get_if<runtime::ReplyError>(&reply))
    return script_or_error(target, target.error, dump_json(error->value));

  if (auto* bytes = std::get_if<runtime::ReplyBytes>(&reply)) {
    if (channel) return FallbackAction(std::in_place_index<1>, std::move(*bytes));
    std::string_view raw(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size());
    // Without the channel, bytes are rendered as JSON text by bytes_as_json_array and passed to
    // the success callback.
    return script_or_error(target, target.callback, bytes_as_json_array(raw));
  }

  auto& json = std::get<runtime::ReplyJson>(reply);
  // Only the first character is checked: "{...}" and "[...]" may use the channel, while "42",
  // "\"x\"" or text with leading whitespace goes as a script.
  bool structured = !json.text.empty() && (json.text.front() == '{' || json.text.front() == '[');
  if (structured && channel) return FallbackAction(std::in_place_index<1>, std::move(json));
  return script_or_error(target, target.callback, json.text);
}

std::shared_ptr<runtime::CommandResponder> make_fallback_responder(ChannelPeer peer, FallbackTarget target) {
  return std::make_shared<runtime::CommandResponder>(
      [peer = std::move(peer), target = std::move(target)](runtime::CommandReply reply) {
        FallbackAction action = plan_fallback_reply(target, std::move(reply));
        if (auto* script = std::get_if<std::string>(&action)) {
          (void)peer.hand_over(*script);
          return;
        }
        ReplyChannel channel(target.callback, peer);
        // A failed send settles the call through the error callback, with the failure text as a
        // JSON string.
        if (Status sent = channel.send(std::move(std::get<ChannelBody>(action))); !sent)
          (void)peer.hand_over(callback_script(target.error, dump_json(Json(sent.error()))));
      });
}

}  // namespace tavro::bridge
