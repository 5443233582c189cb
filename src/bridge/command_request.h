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

// Everything a request says before its body: the header checks in their fixed order. The
// key can be judged from it before a byte of the body is read.
struct RequestHead {
  CommandRequest request;  // without its body
  bool json = false;       // the body is JSON text, else raw bytes
};
Result<RequestHead> parse_request_head(std::string_view url, support::Headers headers);

// The body by the head's content type; it moves into the request without a copy.
Result<CommandRequest> parse_request_body(RequestHead head, runtime::Bytes body);

// The two in order; the first failure's text is the page's answer.
Result<CommandRequest> parse_command_request(SchemeRequest request);

}  // namespace tavro::bridge
