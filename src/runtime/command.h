#pragma once
// One page command call as services see it, and the sink of its single reply.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/headers.h"
#include "support/json.h"

namespace tavro::context {
struct CommandGrant;
}

namespace tavro::runtime {

class App;
class WebView;

using Bytes = std::vector<uint8_t>;
// A call's arguments: a JSON value, or raw bytes (application/octet-stream).
using Body = std::variant<Json, Bytes>;

struct ReplyJson {
  std::string text;  // serialised JSON, handed on unchanged
};
struct ReplyBytes {
  Bytes bytes;
};
struct ReplyError {
  Json value;  // as a rule a JSON string with the message
};
using CommandReply = std::variant<ReplyJson, ReplyBytes, ReplyError>;

// Takes exactly one reply, from any thread. Dropped unused, it sends nothing.
class CommandResponder {
 public:
  using Sink = std::function<void(CommandReply)>;
  explicit CommandResponder(Sink sink) : sink_(std::move(sink)) {}

  void respond(CommandReply reply) {
    Sink sink;
    {
      std::lock_guard lock(mutex_);
      sink = std::move(sink_);
      sink_ = nullptr;
    }
    if (sink) sink(std::move(reply));
  }
  void resolve(const Json& value) { respond(ReplyJson{value.dump()}); }
  void resolve_bytes(Bytes bytes) { respond(ReplyBytes{std::move(bytes)}); }
  void reject(std::string message) { respond(ReplyError{Json(std::move(message))}); }
  void reject_value(Json value) { respond(ReplyError{std::move(value)}); }
  bool used() const {
    std::lock_guard lock(mutex_);
    return !sink_;
  }

 private:
  mutable std::mutex mutex_;
  Sink sink_;
};

struct CommandCall {
  App& app;
  std::shared_ptr<WebView> webview;  // the calling web view (its window and the app through it)
  std::string command;               // after "plugin:{service}|", or the full name
  Body body;
  support::Headers headers;
  std::shared_ptr<CommandResponder> responder;
  // Grants that matched the access check; owned by the access table, which lives forever.
  std::optional<std::vector<const context::CommandGrant*>> grants;
};

}  // namespace tavro::runtime
