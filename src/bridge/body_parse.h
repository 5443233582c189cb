#pragma once
// Where a command request's body is parsed: on the spot when it is raw bytes or short JSON
// text, on a worker when it is long JSON text, which would hold the main thread for as long
// as its parse takes (a picture as a byte array is megabytes of text).
#include <cstddef>
#include <functional>

#include "bridge/command_request.h"
#include "runtime/worker_pool.h"

namespace tavro::bridge {

// JSON text from this length on is parsed on a worker.
inline constexpr size_t kWorkerParseFrom = 64 * 1024;

// Parses `body` as `head` says (parse_request_body) and calls `done` with the outcome on the
// main thread: before returning when the body is parsed on the spot. Main thread.
void parse_body_then(runtime::WorkerPool& workers, RequestHead head, runtime::Bytes body,
                     std::function<void(Result<CommandRequest>)> done);

}  // namespace tavro::bridge
