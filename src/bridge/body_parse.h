#pragma once
// Where a command request's body is parsed: on the spot when it is raw bytes or short JSON
// text, on a worker when it is long JSON text, which would hold the main thread for as long
// as its parse takes (a picture as a byte array is megabytes of text).
#include <cstddef>
#include <functional>
#include <memory>

#include "bridge/command_request.h"
#include "runtime/main_thread.h"
#include "runtime/worker_pool.h"
#include "support/heavy_work.h"

namespace tavro::bridge {

// JSON text from this length on is parsed on a worker, as a large value.
inline constexpr size_t kWorkerParseFrom = support::kHeavyBytes;

// Runs `parse` on a worker and calls `done` with its outcome on the main thread. The parse,
// and the text it holds, dies on the worker; only the outcome comes back.
template <class Parsed>
void parse_on_worker(runtime::WorkerPool& workers, std::function<Parsed()> parse, std::function<void(Parsed)> done) {
  workers.spawn([parse = std::move(parse), done = std::move(done)]() mutable {
    auto parsed = std::make_shared<Parsed>(parse());
    parse = nullptr;
    runtime::post_to_main([parsed, done = std::move(done)] { done(std::move(*parsed)); });
  });
}

// Parses `body` as `head` says (parse_request_body) and calls `done` with the outcome on the
// main thread: before returning when the body is parsed on the spot. Main thread.
void parse_body_then(runtime::WorkerPool& workers, RequestHead head, runtime::Bytes body,
                     std::function<void(Result<CommandRequest>)> done);

}  // namespace tavro::bridge
