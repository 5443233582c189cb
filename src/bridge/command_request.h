#pragma once
// One page command call as both carriers hand it to dispatch, and the parsing of the
// request that the command scheme receives.
#include <string>

#include "bridge/wire_values.h"
#include "runtime/command.h"
#include "support/headers.h"
#include "support/result.h"
#include "support/url.h"

namespace tavro::bridge {

struct CommandRequest {
  std::string command;  // the full name as received, not split
  CallbackId callback = 0;
  CallbackId error = 0;
  support::Url origin;  // the calling page
  runtime::Body body;
  support::Headers headers;
  std::string key;  // the bridge key the call presents
};

// What the command scheme hands over: the request address, its headers and body.
struct SchemeRequest {
  std::string url;
  support::Headers headers;
  runtime::Bytes body;
};

// The checks in their fixed order; the first failure's text is the page's answer. The
// body moves into the request without a copy.
Result<CommandRequest> parse_command_request(SchemeRequest request);

}  // namespace tavro::bridge
