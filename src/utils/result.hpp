#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace utils {

// What the database server said about a statement it refused.
struct ServerError {
  std::string sqlState;        // five-character SQLSTATE code, "23505" for a unique violation
  std::string primaryMessage;  // the server's primary message alone
};

// An error as a value: the message that callers log or record, and for a failure that the
// database server reported, the server's own fields.
struct Error {
  std::string message;
  std::optional<ServerError> server;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, ServerError serverError) : message(std::move(msg)), server(std::move(serverError)) {}
};

// A value or an error, never both.
template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit on purpose, as std::optional's: a function returns its value or its error as it is.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// Success or an error, for operations that give nothing else.
class [[nodiscard]] Status {
 public:
  Status() = default;
  // Implicit on purpose, as Result's: a function returns its error as it is.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Status(Error error) : error_(std::move(error)) {}
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace utils
