#include "bridge/channel_send.h"

#include "bridge/callback_script.h"
#include "bridge/json_text.h"

namespace tavro::bridge {
namespace {

bool fits_inline(const ChannelBody& body) {
  if (const auto* json = std::get_if<runtime::ReplyJson>(&body)) return json->text.size() <= kInlineJsonLimit;
  return std::get<runtime::ReplyBytes>(body).bytes.size() <= kInlineBytesLimit;
}

// The body as a script expression; JSON text must be one value, so it stays data.
Result<std::string> inline_expression(const ChannelBody& body) {
  if (const auto* json = std::get_if<runtime::ReplyJson>(&body)) {
    if (auto valid = validate_json_text(json->text); !valid) return fail(valid.error());
    return json->text;
  }
  const auto& bytes = std::get<runtime::ReplyBytes>(body).bytes;
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return "new Uint8Array(" + bytes_as_json_array(raw) + ").buffer";
}

std::string with_index(const std::string& value, std::optional<uint32_t> index) {
  if (!index) return value;
  return "{ message: " + value + ", index: " + std::to_string(*index) + " }";
}

}  // namespace

std::string channel_fetch_script(uint32_t data_id, CallbackId id, std::optional<uint32_t> index) {
  return "window.__BRIDGE_INTERNALS__.invoke('" + std::string(kChannelFetchCommand) +
         "', null, { headers: { 'Bridge-Channel-Id': '" + std::to_string(data_id) +
         "' } }).then((response) => window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) + ", " +
         with_index("response", index) + ")).catch(console.error)";
}

Status send_channel_message(const ChannelPeer& peer, CallbackId id, std::optional<uint32_t> index, ChannelBody body) {
  if (fits_inline(body)) {
    auto expression = inline_expression(body);
    if (!expression) return fail(expression.error());
    return peer.hand_over(callback_script(id, with_index(*expression, index)));
  }
  auto data_id = peer.store->park(peer.label, peer.still_current, std::move(body));
  if (!data_id) return {};
  return peer.hand_over(channel_fetch_script(*data_id, id, index));
}

}  // namespace tavro::bridge
