/*
 * Turns the JSON text a page posts to the ipc handler into a FallbackMessage. It parses, requires
 * an object, then reads cmd, callback, error, payload, options and the bridge key in that order
 * and fails at the first fault. Helpers build descriptions that name the key: for a missing key,
 * "missing key `cmd`"; for a wrong type, "invalid value for `...`: " plus the type mismatch.
 */
#include "bridge/fallback_message.h"

#include <limits>

#include "bridge/json_text.h"
#include "support/heavy_work.h"

namespace tavro::bridge {

namespace {

Result<const Json*> required(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(std::string("missing key `") + key + "`");
  // The pointer points into `object` and is valid only while `object` lives.
  return &*it;
}

std::string wrong_type(const char* key, std::string_view expected, const Json& value) {
  return std::string("invalid value for `") + key + "`: " + type_mismatch(expected, value);
}

Result<std::string> read_string(const Json& object, const char* key) {
  auto value = required(object, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(wrong_type(key, "a string", **value));
  return (*value)->get<std::string>();
}

Result<CallbackId> read_id(const Json& object, const char* key) {
  auto value = required(object, key);
  if (!value) return fail(value.error());
  const Json& v = **value;
  // Only unsigned integers pass: 4294967295 is accepted, while 4294967296, -1 and 1.5 fail.
  bool in_range = v.is_number_unsigned() && v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
  if (!in_range) return fail(wrong_type(key, "an unsigned 32-bit integer", v));
  return CallbackId(v.get<uint64_t>());
}

// "options": absent or null means none; keys other than these two are ignored.
Status read_options(const Json& object, FallbackMessage& out) {
  auto it = object.find("options");
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_object()) return fail(wrong_type("options", "an object", *it));
  const Json& options = *it;

  // A null customProtocolIpcBlocked counts as absent and leaves the default false.
  if (auto blocked = options.find("customProtocolIpcBlocked");
      blocked != options.end() && !blocked->is_null()) {
    if (!blocked->is_boolean()) return fail(wrong_type("customProtocolIpcBlocked", "a boolean", *blocked));
    out.custom_protocol_ipc_blocked = blocked->get<bool>();
  }

  auto headers = options.find("headers");
  // Absent or null headers end the options read with success.
  if (headers == options.end() || headers->is_null()) return {};
  if (!headers->is_object()) return fail(wrong_type("headers", "an object", *headers));
  // One bad entry fails the whole message, and entries read before it stay in `out.headers`.
  for (const auto& [name, value] : headers->items()) {
    if (!value.is_string()) return fail(wrong_type("headers", "a string header value", value));
    const auto& text = value.get_ref<const std::string&>();
    if (!is_header_name(name) || !is_visible_ascii(text))
      return fail("invalid header `" + name + "` `" + text + "`");
    out.headers.append(name, text);
  }
  return {};
}

}  // namespace

Result<FallbackMessage> parse_fallback_message(std::string_view text) {
  TAVRO_HEAVY_WORK(support::HeavyWork::kParse, text.size());
  auto parsed = parse_json_text(text);
  if (!parsed) return fail(parsed.error());
  Json& message = *parsed;
  if (!message.is_object()) return fail(type_mismatch("an object", message));

  FallbackMessage out;
  auto cmd = read_string(message, "cmd");
  if (!cmd) return fail(cmd.error());
  out.cmd = std::move(*cmd);
  auto callback = read_id(message, "callback");
  if (!callback) return fail(callback.error());
  out.callback = *callback;
  auto error = read_id(message, "error");
  if (!error) return fail(error.error());
  out.error = *error;
  // Only presence is required; the payload may be any JSON value, null included.
  auto payload = message.find("payload");
  if (payload == message.end()) return fail("missing key `payload`");
  // Moving the payload out is harmless because no later step reads the "payload" key.
  out.payload = std::move(*payload);
  out.text_bytes = text.size();
  // Options are checked before the key, so a bad options value is reported even when the key is
  // missing too.
  if (Status options = read_options(message, out); !options) return fail(options.error());
  auto key = read_string(message, "__BRIDGE_INVOKE_KEY__");
  if (!key) return fail(key.error());
  out.key = std::move(*key);
  return out;
}

}  // namespace tavro::bridge
