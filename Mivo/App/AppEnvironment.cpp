/*
 * Builds the services from the bottom up, because the later constructors take references to what
 * is already made: secrets over the keychain and settings, a context over those for the core
 * factory, then the API client and cache.
 */
#include "App/AppEnvironment.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "Platform/QtKeychainStore.hpp"

namespace mivo {

AppEnvironment::AppEnvironment(Options options, QObject* parent)
    : QObject(parent),
      keychain_(options.keychain ? std::move(options.keychain) : std::make_unique<QtKeychainStore>()),
      defaults_(options.defaults ? std::move(options.defaults) : std::make_unique<UserDefaults>()),
      identity_(std::make_unique<NoCloudIdentity>()) {
  QString folder = options.dataFolder;
  if (folder.isEmpty()) {
    folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                 .filePath(QStringLiteral("Mivo"));
  }
  const QString version = QCoreApplication::applicationVersion();
  secrets_ = std::make_unique<SelfHostSecretStore>(*keychain_, *defaults_);
  const BackendContext context{*defaults_, *secrets_, *identity_};
  cores_ = std::make_unique<CoreClientFactory>(context, folder, version);
  api_ = std::make_unique<V2ProductionAPIClient>(context, *cores_, pool_, version);
  dynamic_ = std::make_unique<V2DynamicAPI>(*api_);
  cache_ = std::make_unique<BookmarkSQLiteStore>(*cores_, pool_);
}

// Runs before any member is destroyed, so pool work finishes while the services still exist; pool_
// itself is declared first and goes last.
AppEnvironment::~AppEnvironment() { pool_.waitForDone(); }

}  // namespace mivo
