// AppEnvironment: the composition root's services, each created once and shared by the
// application (no other global state). Lives on the main thread.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <memory>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/CloudIdentity.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/RefusedMutations.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Platform/Keychain.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

class AppEnvironment : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::unique_ptr<Keychain> keychain;      // the platform keychain when null
    std::unique_ptr<UserDefaults> defaults;  // the application's settings when null
    QString dataFolder;                      // the application's data folder when empty
  };
  explicit AppEnvironment(Options options = {}, QObject* parent = nullptr);
  ~AppEnvironment() override;

  UserDefaults& defaults() { return *defaults_; }
  Keychain& keychain() { return *keychain_; }
  SelfHostSecretStore& secrets() { return *secrets_; }
  CoreClientFactory& cores() { return *cores_; }
  V2ProductionAPIClient& api() { return *api_; }
  V2DynamicAPI& dynamicAPI() { return *dynamic_; }
  BookmarkSQLiteStore& cache() { return *cache_; }
  RefusedMutationsModel& refusedMutations() { return *refusedModel_; }
  QThreadPool& pool() { return pool_; }

 private:
  QThreadPool pool_;
  std::unique_ptr<Keychain> keychain_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<CloudIdentity> identity_;
  std::unique_ptr<SelfHostSecretStore> secrets_;
  std::unique_ptr<CoreClientFactory> cores_;
  std::unique_ptr<V2ProductionAPIClient> api_;
  std::unique_ptr<V2DynamicAPI> dynamic_;
  std::unique_ptr<BookmarkSQLiteStore> cache_;
  std::unique_ptr<CoreRefusedMutations> refused_;
  std::unique_ptr<RefusedMutationsModel> refusedModel_;
};

}  // namespace mivo
