/*
 * Chooses where a command body is parsed: a non-JSON body or short JSON is parsed at once, with
 * done called before returning; longer JSON goes to parse_on_worker.
 */
#include "bridge/body_parse.h"

namespace tavro::bridge {

void parse_body_then(runtime::WorkerPool& workers, RequestHead head, runtime::Bytes body,
                     std::function<void(Result<CommandRequest>)> done) {
  if (!head.json || body.size() < kWorkerParseFrom) return done(parse_request_body(std::move(head), std::move(body)));
  parse_on_worker<Result<CommandRequest>>(
      workers,
      [head = std::move(head), body = std::move(body)]() mutable {
        return parse_request_body(std::move(head), std::move(body));
      },
      std::move(done));
}

}  // namespace tavro::bridge
