#pragma once
// One page command call as services see it, and the sink of its single reply.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/call_body.h"
#include "support/headers.h"
#include "support/json.h"

namespace tavro::context {
struct CommandGrant;
}

namespace tavro::runtime {

class App;
class WebView;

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

// What a call gets when its service let the responder go without answering.
inline constexpr std::string_view kUnansweredCallText = "internal error: the command ended without a reply";

// Takes exactly one reply, from any thread. Dropped unanswered, it rejects the call with
// kUnansweredCallText, so a page never waits for ever on a service that forgot; only
// `withhold` ends a call in silence (a call that carried a wrong bridge key).
class CommandResponder {
 public:
  using Sink = std::function<void(CommandReply)>;
  explicit CommandResponder(Sink sink) : sink_(std::move(sink)) {}
  CommandResponder(const CommandResponder&) = delete;
  CommandResponder& operator=(const CommandResponder&) = delete;
  ~CommandResponder() {
    if (Sink sink = take()) sink(ReplyError{Json(std::string(kUnansweredCallText))});
  }

  void respond(CommandReply reply) {
    if (Sink sink = take()) sink(std::move(reply));
  }
  void resolve(const Json& value) { respond(ReplyJson{value.dump()}); }
  void resolve_bytes(Bytes bytes) { respond(ReplyBytes{std::move(bytes)}); }
  void reject(std::string message) { respond(ReplyError{Json(std::move(message))}); }
  void reject_value(Json value) { respond(ReplyError{std::move(value)}); }
  void withhold() { (void)take(); }
  bool used() const {
    std::lock_guard lock(mutex_);
    return !sink_;
  }

 private:
  Sink take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sink_, nullptr);
  }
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
