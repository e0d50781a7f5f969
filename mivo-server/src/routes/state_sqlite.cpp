#include "mivo_server/routes.hpp"
#include "mivo_server_store/sqlite_store.hpp"

namespace mivo_server::routes {

AppState AppState::with_sqlite(std::shared_ptr<mivo_server_store::store::ServerStore> library,
                               std::shared_ptr<const config::ServerConfig> config) {
  auto s = with_store(std::make_shared<const sqlite::SqliteStore>(library), std::move(config));
  s.library = std::move(library);
  return s;
}

}  // namespace mivo_server::routes
