/*
 * Turns one channel body into the script the page runs. A body within the inline limits becomes a
 * callback script that carries the value itself. A larger body is parked in the peer's store, and
 * the page gets a script that fetches it by data id instead. send_channel_message hands over one
 * such script, while send_channel_messages joins several isolated scripts into one hand-over and
 * leaves out bodies whose script could not be made.
 */
#include "bridge/channel_send.h"

#include "bridge/callback_script.h"
#include "bridge/json_text.h"
#include "bridge/script_handover.h"

namespace tavro::bridge {
namespace {

bool fits_inline(const ChannelBody& body) {
  // The limits are inclusive: JSON text of exactly 8191 bytes stays inline, and 8192 bytes is
  // parked.
  if (const auto* json = std::get_if<runtime::ReplyJson>(&body)) return json->text.size() <= kInlineJsonLimit;
  return std::get<runtime::ReplyBytes>(body).bytes.size() <= kInlineBytesLimit;
}

// The body as a script expression; JSON text must be one value, so it stays data.
Result<std::string> inline_expression(const ChannelBody& body) {
  if (const auto* json = std::get_if<runtime::ReplyJson>(&body)) {
    // Validated so that text which is not a single JSON value never goes into the script; invalid
    // text fails the message.
    if (auto valid = validate_json_text(json->text); !valid) return fail(valid.error());
    return json->text;
  }
  const auto& bytes = std::get<runtime::ReplyBytes>(body).bytes;
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Bytes become an array literal turned into an ArrayBuffer, so the page receives an ArrayBuffer
  // rather than an array.
  return "new Uint8Array(" + bytes_as_json_array(raw) + ").buffer";
}

std::string with_index(const std::string& value, std::optional<uint32_t> index) {
  if (!index) return value;
  // A page-channel message wraps the value; for the value 1 and index 4 this gives "{ message: 1,
  // index: 4 }".
  return "{ message: " + value + ", index: " + std::to_string(*index) + " }";
}

}  // namespace

std::string channel_fetch_script(uint32_t data_id, CallbackId id, std::optional<uint32_t> index) {
  // The data id travels in the header that fetch_channel_data reads, and the fetched response
  // reaches the callback wrapped the same way an inline message would be.
  return "window.__BRIDGE_INTERNALS__.invoke('" + std::string(kChannelFetchCommand) +
         "', null, { headers: { 'Bridge-Channel-Id': '" + std::to_string(data_id) +
         "' } }).then((response) => window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) + ", " +
         with_index("response", index) + ")).catch(console.error)";
}

namespace {

// The script that delivers one message; nullopt for a large one whose web view is gone.
Result<std::optional<std::string>> message_script(const ChannelPeer& peer, CallbackId id, std::optional<uint32_t> index,
                                                  ChannelBody body) {
  if (fits_inline(body)) {
    auto expression = inline_expression(body);
    if (!expression) return fail(expression.error());
    return std::optional<std::string>(callback_script(id, with_index(*expression, index)));
  }
  // park returns nullopt when still_current says the web view is gone; the empty optional then
  // means nothing is sent, not a failure.
  auto data_id = peer.store->park(peer.label, peer.still_current, std::move(body));
  if (!data_id) return std::optional<std::string>();
  return std::optional<std::string>(channel_fetch_script(*data_id, id, index));
}

}  // namespace

Status send_channel_message(const ChannelPeer& peer, CallbackId id, std::optional<uint32_t> index, ChannelBody body) {
  auto script = message_script(peer, id, index, std::move(body));
  if (!script) return fail(script.error());
  // A dropped large body has no script, so the call succeeds without a hand-over.
  if (!*script) return {};
  return peer.hand_over(**script);
}

Status send_channel_messages(const ChannelPeer& peer, CallbackId id, uint32_t first_index,
                             std::vector<ChannelBody> bodies) {
  Status first_failure;
  std::string all;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Indexes run up from first_index by one per body, in uint32_t arithmetic.
    auto script = message_script(peer, id, first_index + uint32_t(i), std::move(bodies[i]));
    if (!script) {
      // Only the first failure is kept, while first_failure is still ok; later failures do not
      // replace it.
      if (first_failure) first_failure = fail(script.error());
      continue;
    }
    if (*script) append_isolated_script(all, **script);
  }
  // No hand-over happens when every body failed or was dropped.
  if (!all.empty())
    if (Status s = peer.hand_over(all); !s) return s;
  return first_failure;
}

}  // namespace tavro::bridge
