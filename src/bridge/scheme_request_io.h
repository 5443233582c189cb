#pragma once
// Reading a custom-scheme request's body without blocking the main thread, and handing a
// built reply to the web engine. Main thread only, except where noted.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "bridge/scheme_reply.h"
#include "support/headers.h"
#include "support/result.h"

namespace tavro::bridge {

// A scheme request that may be held anywhere and is always released on the main thread.
using SharedSchemeRequest = std::shared_ptr<WebKitURISchemeRequest>;
SharedSchemeRequest share_scheme_request(WebKitURISchemeRequest* request);

support::Headers request_headers(WebKitURISchemeRequest* request);

// Reads the whole body, then calls `done` on the main thread. Bytes arrive straight in the
// buffer that is handed on.
void read_request_body(const SharedSchemeRequest& request, std::function<void(Result<runtime::Bytes>)> done);

// Finishes the request with `reply`; the body is handed over without a copy.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeReply reply);

}  // namespace tavro::bridge
