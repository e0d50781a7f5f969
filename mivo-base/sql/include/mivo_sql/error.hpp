// How the SQLite wrapper reports a failure: SQLite's result code and message, handed to the
// connection's Raise, which throws the owner's own error type (Error when the owner has none).
// Pure values; any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace mivo_sql {

// A failed call: SQLite's (extended, where it gives one) result code and its message.
struct Failure {
  int code = 0;
  std::string message;
};

// Throws the exception a failure becomes for the connection's owner. It must not return.
using Raise = void (*)(const Failure& failure);

// The wrapper's own error; what() is SQLite's message alone.
class Error : public std::runtime_error {
 public:
  explicit Error(const Failure& failure) : std::runtime_error(failure.message), code_(failure.code) {}
  int code() const noexcept { return code_; }
  std::string message() const { return what(); }

 private:
  int code_;
};

// The default Raise: throws Error.
[[noreturn]] void raise_error(const Failure& failure);

}  // namespace mivo_sql
