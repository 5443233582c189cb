#pragma once
// A value or the text of what went wrong. The text is the exact message a caller
// (often the page) gets, so it is never reworded on the way up.
#include <string>
#include <utility>
#include <variant>

namespace tavro {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tavro

// In a function that returns a Result or a Status: evaluates `expression`, a Result; when
// it failed, returns its text unchanged, otherwise moves its value into `target` (a
// declaration, or anything assignable).
//   TAVRO_TRY(auto path, read_argument<std::string>(call, "path"));
#define TAVRO_TRY(target, expression) TAVRO_TRY_WITH_(TAVRO_TRY_JOIN_(tavro_try_, __LINE__), target, expression)
#define TAVRO_TRY_WITH_(held, target, expression) \
  auto held = (expression);                       \
  if (!held) return ::tavro::fail(held.error());  \
  target = std::move(held).value()
#define TAVRO_TRY_JOIN_(a, b) TAVRO_TRY_JOIN2_(a, b)
#define TAVRO_TRY_JOIN2_(a, b) a##b
