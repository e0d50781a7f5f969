// The store as the server's code names it: `store::` inside mivo_server is mivo_server_store::service
// (StoreServiceError and the values the store takes and gives), and SqliteStore is the store itself.
#pragma once

#include "mivo_server_store/sqlite_store.hpp"
#include "mivo_server_store/store_service.hpp"

namespace mivo_server {
namespace store = mivo_server_store::service;
using SqliteStore = mivo_server_store::sqlite::SqliteStore;
}  // namespace mivo_server
