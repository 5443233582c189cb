#include "bridge/body_parse.h"

#include <memory>

#include "runtime/main_thread.h"

namespace tavro::bridge {

void parse_body_then(runtime::WorkerPool& workers, RequestHead head, runtime::Bytes body,
                     std::function<void(Result<CommandRequest>)> done) {
  if (!head.json || body.size() < kWorkerParseFrom) return done(parse_request_body(std::move(head), std::move(body)));
  // The text dies on the worker; only the parsed value comes back.
  auto task = [head = std::move(head), body = std::move(body), done = std::move(done)]() mutable {
    auto parsed = std::make_shared<Result<CommandRequest>>(parse_request_body(std::move(head), std::move(body)));
    runtime::post_to_main([parsed, done = std::move(done)] { done(std::move(*parsed)); });
  };
  workers.spawn(std::move(task));
}

}  // namespace tavro::bridge
