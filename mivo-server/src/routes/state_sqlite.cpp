/*
 * Builds the AppState over a SQLite library: the store shares that library, and a backup service
 * using the same one is added only when the config names a backup directory.
 */
#include "mivo_server/backup.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server_store/sqlite_store.hpp"

namespace mivo_server::routes {

AppState AppState::with_sqlite(std::shared_ptr<mivo_server_store::store::ServerStore> library,
                               std::shared_ptr<const config::ServerConfig> config) {
  auto s =
      with_store(std::make_shared<const mivo_server_store::sqlite::SqliteStore>(library), std::move(config));
  if (const auto& backup_dir = s.config->backup_dir)
    s.backup = std::make_shared<backup::BackupService>(*backup_dir, s.config->data_dir, std::move(library));
  return s;
}

}  // namespace mivo_server::routes
