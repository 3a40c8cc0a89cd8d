#pragma once

// Errors are values on the native side. An error carries the text the page receives when a
// command fails, so it is created once, where the failure is understood, and travels unchanged.

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace shell {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // "<message> (os error <n>)", the form every I/O and spawn failure reaches the page in.
  static Error from_errno(int code);
  static Error from_errno() { return from_errno(errno); }

  const std::string& text() const { return text_; }
  // The operating system's error number of an error made by `from_errno`, else 0.
  int os_code() const { return os_code_; }

 private:
  std::string text_;
  int os_code_ = 0;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T release_value() { return std::get<0>(std::move(state_)); }

  const Error& error() const { return std::get<1>(state_); }
  Error release_error() { return std::get<1>(std::move(state_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> state_;
};

struct Ok {};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Ok) {}
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void release_value() {}

  const Error& error() const { return error_; }
  Error release_error() { return std::move(error_); }

 private:
  Error error_{std::string()};
  bool failed_ = false;
};

}  // namespace shell

// Early return of an error, the value otherwise (a GNU statement expression, as g++ and clang
// both provide).
#define TRY(expression)                                     \
  ({                                                        \
    auto _try_result = (expression);                        \
    if (!_try_result.ok()) return _try_result.release_error(); \
    _try_result.release_value();                            \
  })
