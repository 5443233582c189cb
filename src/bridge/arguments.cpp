/*
 * Reads command arguments from a call's JSON body, turns each failure into the finished text the
 * page sees, and sends the one reply a call is owed. argument_entry finds the keyed entry and
 * refuses bytes payloads, the channel readers accept only "__CHANNEL__:" followed by an id, and
 * answer maps a Result to respond or reject. answer_async and run_in_order move the call into a
 * shared_ptr held by the queued task, so the call outlives the handler that queued it, and
 * run_answering turns a throwing task into a rejection.
 */
#include "bridge/arguments.h"

#include <memory>

#include "runtime/app.h"

namespace tavro::bridge {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

// An underscore is dropped and the next lowercase letter is upper-cased: "a__b" gives "aB", "a_1"
// gives "a1", and a leading underscore stays because out is still empty ("_x_y" gives "_xY").
std::string lower_camel(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool upper_next = false;
  for (char c : name) {
    if (c == '_' && !out.empty()) {
      upper_next = true;
      continue;
    }
    if (upper_next && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    upper_next = false;
    out.push_back(c);
  }
  return out;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view error) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(error);
  return out;
}

Result<const Json*> argument_entry(const runtime::CommandCall& call, std::string_view key, bool required) {
  const std::string& command = call.command;
  // A bytes body fails even for an optional key.
  if (std::holds_alternative<runtime::Bytes>(call.body)) {
    return fail(invalid_args(key, command,
                             "command " + command + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  }
  const Json& body = std::get<Json>(call.body);
  const Json* entry = nullptr;
  // A body that is not an object has no entries, so a required key reports as missing.
  if (body.is_object()) {
    auto it = body.find(key);
    if (it != body.end()) entry = &*it;
  }
  if (required) {
    if (!entry)
      return fail(invalid_args(key, command, "command " + command + " missing required key " + std::string(key)));
    // A present null is returned as it is when required; only the optional path maps null to
    // nullptr.
    return entry;
  }
  return entry && !entry->is_null() ? entry : nullptr;
}

namespace {

Result<CallbackId> channel_from_text(const std::string& text) {
  std::string_view value = text;
  std::optional<uint32_t> id;
  // "__CHANNEL__:42" gives 42; a missing prefix, or a rest that does not parse as a u32, leaves id
  // empty and gives the format error.
  if (value.substr(0, kChannelPrefix.size()) == kChannelPrefix)
    id = parse_u32_decimal(value.substr(kChannelPrefix.size()));
  if (!id) return fail("invalid channel value `" + text + "`, expected a string in the `__CHANNEL__:ID` format");
  return *id;
}

}  // namespace

Result<CallbackId> read_channel_value(const Json& value) {
  if (!value.is_string()) return fail(type_mismatch("a string", value));
  return channel_from_text(value.get<std::string>());
}

Result<CallbackId> read_channel_argument(const runtime::CommandCall& call, std::string_view name) {
  auto text = read_argument<std::string>(call, name);
  // The read failure is already wrapped by invalid_args; the channel-form failure below is not.
  if (!text) return fail(text.error());
  return channel_from_text(*text);
}

void answer(runtime::CommandCall& call, Result<Json> result) {
  if (result) call.responder->respond(runtime::ReplyJson{dump_json(*result)});
  else call.responder->reject(result.error());
}

namespace {

// A task that throws still owes the page its one reply.
void run_answering(runtime::CommandCall& call, const std::function<void(runtime::CommandCall&)>& task) {
  try {
    task(call);
  } catch (const std::exception& e) {
    // The exception's text becomes the rejection; anything not derived from std::exception gets
    // the fixed text below.
    call.responder->reject(e.what());
  } catch (...) {
    call.responder->reject("command failed");
  }
}

std::function<void(runtime::CommandCall&)> answering(std::function<Result<Json>(runtime::CommandCall&)> task) {
  // Adapts a Result-returning task so that its result is always sent through answer.
  return [task = std::move(task)](runtime::CommandCall& call) { answer(call, task(call)); };
}

}  // namespace

void answer_async(runtime::CommandCall& call, std::function<Result<Json>(runtime::CommandCall&)> task) {
  // Uses the application's own worker pool.
  answer_async(call.app.workers(), call, std::move(task));
}

void answer_async(runtime::WorkerPool& pool, runtime::CommandCall& call,
                  std::function<Result<Json>(runtime::CommandCall&)> task) {
  // Moved, not copied, into the task: a copy left here could be the last one, when the worker
  // is done before this returns, and free the call's body on the main thread.
  auto owned = std::make_shared<runtime::CommandCall>(std::move(call));
  // After this the caller's call is moved from, so the handler must not touch it again.
  pool.spawn([owned = std::move(owned), task = answering(std::move(task))] { run_answering(*owned, task); });
}

void run_in_order(runtime::SerialQueue& queue, runtime::CommandCall& call,
                  std::function<void(runtime::CommandCall&)> task) {
  // The same ownership hand-over as answer_async; here the task sends its own reply.
  auto owned = std::make_shared<runtime::CommandCall>(std::move(call));
  queue.post([owned = std::move(owned), task = std::move(task)] { run_answering(*owned, task); });
}

}  // namespace tavro::bridge
