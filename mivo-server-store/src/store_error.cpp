#include "mivo_server_store/store_error.hpp"

namespace mivo_server::store {

int http_status(StoreError::Kind kind) noexcept {
  switch (kind) {
    case StoreError::Kind::NotFound:
      return 404;
    case StoreError::Kind::Invalid:
      return 400;
    case StoreError::Kind::Conflict:
      return 409;
    case StoreError::Kind::Storage:
      break;
  }
  return 500;
}

std::string_view error_code(StoreError::Kind kind) noexcept {
  switch (kind) {
    case StoreError::Kind::NotFound:
      return "not_found";
    case StoreError::Kind::Invalid:
      return "invalid_request";
    case StoreError::Kind::Conflict:
      return "conflict";
    case StoreError::Kind::Storage:
      break;
  }
  return "storage_failure";
}

}  // namespace mivo_server::store
