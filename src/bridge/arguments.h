#pragma once
// The argument layer every service uses: values read by key from a call's JSON body, in
// the order the command declares them, each failure a finished error text for the page.
//
//   auto path = read_argument<std::string>(call, "path");
//   if (!path) return reject(call, path.error()), true;
//
// Names are given as the command's parameter names; the key looked up is their lower
// camel case form ("event_id" is read as "eventId").
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bridge/json_text.h"
#include "bridge/wire_values.h"
#include "runtime/command.h"
#include "runtime/serial_queue.h"
#include "runtime/worker_pool.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::bridge {

// "event_id" -> "eventId"; a name without underscores is returned as it is.
std::string lower_camel(std::string_view name);

// "invalid args `{key}` for command `{command}`: {error}".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view error);

// The entry under `key` of the call's body: nullptr when it is absent (or null) and not
// required. The failure texts are already wrapped.
Result<const Json*> argument_entry(const runtime::CommandCall& call, std::string_view key, bool required);

// Reads one JSON value as T; the failure describes the mismatch.
template <class T>
Result<T> read_json(const Json& value);

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
std::string integer_kind() {
  std::string bits = std::to_string(sizeof(T) * 8);
  return std::is_signed_v<T> ? "a signed " + bits + "-bit integer" : "an unsigned " + bits + "-bit integer";
}

template <class T>
Result<T> read_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<uint64_t>();
    if (v <= uint64_t(std::numeric_limits<T>::max())) return T(v);
  } else if (value.is_number_integer()) {
    auto v = value.get<int64_t>();
    if (v >= int64_t(std::numeric_limits<T>::min()) &&
        (v < 0 || uint64_t(v) <= uint64_t(std::numeric_limits<T>::max())))
      return T(v);
  }
  return fail(type_mismatch(integer_kind<T>(), value));
}

}  // namespace detail

template <class T>
Result<T> read_json(const Json& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return fail(type_mismatch("a string", value));
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return fail(type_mismatch("a boolean", value));
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer<T>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return fail(type_mismatch("a number", value));
    return value.get<T>();
  } else if constexpr (detail::is_vector<T>::value) {
    if (!value.is_array()) return fail(type_mismatch("an array", value));
    T out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      auto item = read_json<typename T::value_type>(value[i]);
      if (!item) return fail(item.error() + " at index " + std::to_string(i));
      out.push_back(std::move(*item));
    }
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type; use read_argument_with");
  }
}

// A required argument read with `reader` (Result<T>(const Json&)), whose failure text is
// wrapped like every other argument failure.
template <class T, class Reader>
Result<T> read_argument_with(const runtime::CommandCall& call, std::string_view name, Reader&& reader) {
  std::string key = lower_camel(name);
  auto entry = argument_entry(call, key, true);
  if (!entry) return fail(entry.error());
  Result<T> value = reader(**entry);
  if (!value) return fail(invalid_args(key, call.command, value.error()));
  return value;
}

template <class T>
Result<T> read_argument(const runtime::CommandCall& call, std::string_view name) {
  return read_argument_with<T>(call, name, read_json<T>);
}

// Absent or null gives nullopt.
template <class T, class Reader>
Result<std::optional<T>> read_optional_argument_with(const runtime::CommandCall& call, std::string_view name,
                                                     Reader&& reader) {
  std::string key = lower_camel(name);
  auto entry = argument_entry(call, key, false);
  if (!entry) return fail(entry.error());
  if (!*entry) return std::optional<T>();
  Result<T> value = reader(**entry);
  if (!value) return fail(invalid_args(key, call.command, value.error()));
  return std::optional<T>(std::move(*value));
}

template <class T>
Result<std::optional<T>> read_optional_argument(const runtime::CommandCall& call, std::string_view name) {
  return read_optional_argument_with<T>(call, name, read_json<T>);
}

// A channel value inside a larger argument (an item's "handler"): the channel-form text
// for a string of another form, a type mismatch for anything but a string.
Result<CallbackId> read_channel_value(const Json& value);

// A channel argument: the string "__CHANNEL__:" followed by a callback id. Another string
// fails with the channel-form text, which is not wrapped.
Result<CallbackId> read_channel_argument(const runtime::CommandCall& call, std::string_view name);

// Resolves with the value or rejects with the text.
void answer(runtime::CommandCall& call, Result<Json> result);

// Runs `task` on a worker thread with the call and answers with its result; the handler
// that calls this has handled the call.
void answer_async(runtime::CommandCall& call, std::function<Result<Json>(runtime::CommandCall&)> task);
// The same on `pool`, for work that may block for long (the network, the user) and must not
// hold the application's workers meanwhile.
void answer_async(runtime::WorkerPool& pool, runtime::CommandCall& call,
                  std::function<Result<Json>(runtime::CommandCall&)> task);

// Runs `task` with the call on `queue`, after the tasks posted there before it; `task`
// answers the call itself. One that throws rejects the call with its text.
void run_in_order(runtime::SerialQueue& queue, runtime::CommandCall& call,
                  std::function<void(runtime::CommandCall&)> task);

}  // namespace tavro::bridge
