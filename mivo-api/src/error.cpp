#include "mivo_api/error.hpp"

namespace mivo_api::error {

std::string ApiError::display() const {
  switch (kind_) {
    case Kind::Transport:
      return "transport: " + message_;
    case Kind::Auth:
      return "auth: " + message_;
    case Kind::Http:
      return "http " + std::to_string(status_);
    case Kind::Decode:
      return "decode: " + message_;
  }
  return message_;
}

}  // namespace mivo_api::error
