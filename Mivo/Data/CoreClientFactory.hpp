// CoreClientFactory: builds the core client for the current backend mode (base URL, platform,
// app version, transport, token supply, log sink, cache database path, and in self-host mode
// the pairing token and the pinned certificate fingerprint) and keeps one per process behind a
// lock, rebuilt when the mode changes or after resetSharedCoreClient. Any thread may call;
// building happens under the lock, so two callers never build two clients for one mode.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "Data/BackendMode.hpp"
#include "Data/FeedPageBodies.hpp"
#include "Data/ServiceError.hpp"
#include "MivoCore/MivoClient.hpp"
#include "mivo_base/mutex.hpp"

namespace MivoCore {
class ExchangeCutoff;
}

namespace mivo {

class MivoCoreClientError : public ServiceError {
 public:
  enum class Case { notAuthenticated, invalidBody, selfHostedHasNoTokenProvider };
  explicit MivoCoreClientError(Case c);
  Case errorCase() const { return case_; }
  QString localizedDescription() const { return QString::fromUtf8(what()); }
  const char* what() const noexcept override;
  bool operator==(const MivoCoreClientError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

// The constructor values of one core client.
struct CoreClientConfig {
  bool selfHosted = false;
  QString baseURL;
  QString platform;
  QString appVersion;
  QString storePath;
  std::optional<QString> bearerToken;
  std::optional<QString> pinnedCertSha256;
  // Cloud mode: the signed-in user's ID token (empty when none; may throw).
  std::function<QString()> cloudToken;
  // Ends the client's HTTP exchanges at the quit (none: they run to their deadline).
  std::shared_ptr<MivoCore::ExchangeCutoff> cutoff;
  // Shown every answer's body before the core decodes it (none: shown to no one).
  std::shared_ptr<FeedPageBodies> pageBodies;
};

class CoreClientFactory {
 public:
  using Client = MivoCore::MivoClientProtocol;
  using Builder = std::function<std::shared_ptr<Client>(const CoreClientConfig&)>;

  // `databaseFolder` is the application's data folder plus "Mivo"; `bundleVersion` may be empty.
  CoreClientFactory(BackendContext context, QString databaseFolder, QString bundleVersion,
                    Builder builder = coreBuilder());

  // Prepares the folder (0700) and the database files (0600); returns the database path.
  QString coreDatabaseURL() const;
  // The application's data folder this factory keeps its databases in.
  const QString& databaseFolder() const { return databaseFolder_; }
  static void protectDatabaseFiles(const QString& folder, const QString& file);
  // Renames `file` (and its write-ahead log) to "<file>.damaged-<UTC time>" and drops its shared
  // memory file; answers the new name, or nothing when the rename failed.
  static QString moveDamagedDatabaseAside(const QString& file);

  CoreClientConfig configFor(bool selfHosted) const;
  std::shared_ptr<Client> makeCoreClient(bool selfHosted) const;
  std::shared_ptr<Client> sharedCoreClient();
  void resetSharedCoreClient();
  // The quit: every exchange of the clients this factory built ends now, and later ones fail at
  // once (a transport failure, so the outbox keeps its mutation).
  void cutExchanges();
  // The feed pages' bodies as the clients this factory built receive them.
  const std::shared_ptr<FeedPageBodies>& pageBodies() const { return pageBodies_; }

  // Builds real core clients through the binding's host adapters.
  static Builder coreBuilder();

 private:
  BackendContext context_;
  QString databaseFolder_;
  QString bundleVersion_;
  Builder builder_;
  std::shared_ptr<MivoCore::ExchangeCutoff> cutoff_;
  std::shared_ptr<FeedPageBodies> pageBodies_;
  mivo_base::Mutex mutex_;
  std::optional<bool> cachedMode_ GUARDED_BY(mutex_);
  std::shared_ptr<Client> cached_ GUARDED_BY(mutex_);
};

}  // namespace mivo
