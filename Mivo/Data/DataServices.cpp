/*
 * Builds the data layer in dependency order: stores and identity first, then the core factory, the
 * API client, and the cache and refused-mutation objects that work through them. They share one
 * thread pool, so both ways of ending close the keychain and identity before waiting for that
 * pool's tasks.
 */
#include "Data/DataServices.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "Platform/QtKeychainStore.hpp"

namespace mivo {

DataServices::DataServices(Options options, QObject* parent)
    : QObject(parent),
      keychain_(options.keychain ? std::move(options.keychain) : std::make_unique<QtKeychainStore>()),
      defaults_(options.defaults ? std::move(options.defaults) : std::make_unique<UserDefaults>()),
      identity_(std::make_unique<SwitchableCloudIdentity>()) {
  // An empty folder option means "Mivo" under the user's generic data location.
  QString folder = options.dataFolder;
  if (folder.isEmpty()) {
    folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                 .filePath(QStringLiteral("Mivo"));
  }
  const QString version = QCoreApplication::applicationVersion();
  secrets_ = std::make_unique<SelfHostSecretStore>(*keychain_, *defaults_);
  // The model's callback captures a copy, because this local ends with the constructor.
  const BackendContext context{*defaults_, *secrets_, *identity_};
  cores_ = std::make_unique<CoreClientFactory>(context, folder, version);
  api_ = std::make_unique<V2ProductionAPIClient>(context, *cores_, pool_, version);
  dynamic_ = std::make_unique<V2DynamicAPI>(*api_);
  cache_ = std::make_unique<BookmarkSQLiteStore>(*cores_, pool_);
  refused_ = std::make_unique<CoreRefusedMutations>(*cores_);
  refusedModel_ = std::make_unique<RefusedMutationsModel>(*refused_, pool_,
                                                          [context] { return currentAccountID(context); });
  // A drain that drops refused mutations refreshes the list the application shows.
  connect(api_.get(), &V2ProductionAPIClient::mutationsRefused, refusedModel_.get(),
          [model = refusedModel_.get()] { model->refresh(); });
}

// Waits without a time limit, so no pool task is still running when the members are destroyed.
DataServices::~DataServices() {
  keychain_->close();
  identity_->close();
  pool_.waitForDone();
}

// Returns false if tasks are still running after timeoutMs.
bool DataServices::finishOutstandingWork(int timeoutMs) {
  // Nothing on the pool waits on a server any longer.
  api_->cutOff();
  keychain_->close();
  identity_->close();
  return pool_.waitForDone(timeoutMs);
}

}  // namespace mivo
