#pragma once
// The HTTP replies of the command scheme, built before they are handed to the web engine.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/command.h"

namespace tavro::bridge {

struct SchemeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::variant<std::string, runtime::Bytes> body;            // moved through without a copy

  const std::string* header(std::string_view name) const;
  size_t body_size() const;
};

// 200 to a preflight: Access-Control-Allow-Headers "*".
SchemeReply options_reply();
// A transport failure (405, 500): text/plain, no Bridge-Response, so the page's error callback.
SchemeReply text_reply(int status, std::string text);
// `send_scheme_reply`: 200 with Bridge-Response "ok" or "error".
SchemeReply scheme_reply_for(runtime::CommandReply reply);

}  // namespace tavro::bridge
