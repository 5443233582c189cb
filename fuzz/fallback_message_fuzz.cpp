// Messages a page posts to the "ipc" handler, and the results written back into pages:
// parsing must give a message or a failure text, and any text handed to the callback
// script formatter must give a script or a failure, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/callback_script.h"
#include "bridge/fallback_message.h"
#include "bridge/fallback_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = tavro::bridge::parse_fallback_message(text);
  if (message.ok()) {
    tavro::bridge::FallbackTarget target{message->cmd, message->callback, message->error,
                                         message->custom_protocol_ipc_blocked};
    (void)tavro::bridge::plan_fallback_reply(target, tavro::runtime::ReplyError{message->payload});
  }
  auto script = tavro::bridge::format_callback_script(7, text);
  // A script that formatted is one call with the value inside its parentheses.
  if (script.ok() && script->back() != ')') __builtin_trap();
  return 0;
}
