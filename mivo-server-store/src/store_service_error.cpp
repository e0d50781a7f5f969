#include "mivo_server_store/store_service_error.hpp"

namespace mivo_server_store::service {

int http_status(StoreServiceError::Kind kind) noexcept {
  switch (kind) {
    case StoreServiceError::Kind::NotFound:
      return 404;
    case StoreServiceError::Kind::Invalid:
      return 400;
    case StoreServiceError::Kind::Conflict:
      return 409;
    case StoreServiceError::Kind::Storage:
      break;
  }
  return 500;
}

std::string_view error_code(StoreServiceError::Kind kind) noexcept {
  switch (kind) {
    case StoreServiceError::Kind::NotFound:
      return "not_found";
    case StoreServiceError::Kind::Invalid:
      return "invalid_request";
    case StoreServiceError::Kind::Conflict:
      return "conflict";
    case StoreServiceError::Kind::Storage:
      break;
  }
  return "storage_failure";
}

}  // namespace mivo_server_store::service
