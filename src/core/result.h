#pragma once
// Errors as values. Every fallible operation returns a Result<T>: a value, or an Error that carries
// the text shown to the user or written to the error stream. Nothing is thrown across modules.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace ordavo {

struct Error {
  std::string text;  // display text, exactly as it is shown or logged

  explicit Error(std::string display_text) : text(std::move(display_text)) {}
  const std::string& display() const { return text; }
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }

 private:
  Error error_{std::string()};
  bool failed_ = false;
};

inline Result<void> success() { return {}; }

}  // namespace ordavo
