// The store service as the server's code names it: `store::` inside mivo_server is
// mivo_server_store::service (StoreService, StoreServiceError and their value types).
#pragma once

#include "mivo_server_store/store_service.hpp"

namespace mivo_server {
namespace store = mivo_server_store::service;
}  // namespace mivo_server
