// StoreServiceError: the one failure type of the daemon's store
// (mivo_server_store::sqlite::SqliteStore).
//
// A kind and a message; the message reaches clients unchanged. http_status() and error_code() give
// the HTTP answer of each kind. Immutable values: any thread may use them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace mivo_server_store::service {

class StoreServiceError : public std::runtime_error {
 public:
  enum class Kind { NotFound, Invalid, Conflict, Storage };

  StoreServiceError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  static StoreServiceError not_found(const std::string& m) { return {Kind::NotFound, m}; }
  static StoreServiceError invalid(const std::string& m) { return {Kind::Invalid, m}; }
  static StoreServiceError conflict(const std::string& m) { return {Kind::Conflict, m}; }
  static StoreServiceError storage(const std::string& m) { return {Kind::Storage, m}; }

  Kind kind() const noexcept { return kind_; }
  std::string_view message() const noexcept { return what(); }

 private:
  Kind kind_;
};

// 404, 400, 409, 500.
int http_status(StoreServiceError::Kind kind) noexcept;
// "not_found", "invalid_request", "conflict", "storage_failure".
std::string_view error_code(StoreServiceError::Kind kind) noexcept;

}  // namespace mivo_server_store::service
