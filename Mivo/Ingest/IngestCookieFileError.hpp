// The failure of writing the ingest cookie file, with the system's description. Any thread.
#pragma once

#include "Data/ServiceError.hpp"

namespace mivo {

class IngestCookieFileError : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

}  // namespace mivo
