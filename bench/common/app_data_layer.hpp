// The application's data layer for benchmarks: settings, secrets, the core client, the request
// layer and the bookmark cache over a folder, self-hosted on a given server; and the process's own
// memory figures. Main thread only, like the services it builds.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QThreadPool>
#include <cstring>
#include <memory>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "TestSupport.hpp"

namespace mivo::bench {

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 when it cannot be read.
inline double statusMiB(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field))
      return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return 0;
}

struct AppDataLayer {
  // fingerprint: the server certificate's pin; empty for a server that is not there.
  AppDataLayer(const QString& folder, const QString& url, const QString& fingerprint, const QString& token) {
    defaults = std::make_unique<UserDefaults>(QDir(folder).filePath(QStringLiteral("defaults.ini")));
    secrets = std::make_unique<SelfHostSecretStore>(keychain, *defaults);
    defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    defaults->setString(QString::fromLatin1(kSelfHostedBaseURLKey), url);
    if (!fingerprint.isEmpty())
      defaults->setString(QString::fromLatin1(kSelfHostedFingerprintKey), fingerprint);
    secrets->keychainWriteDelete(token, QString::fromLatin1(kPairingTokenAccount));
    cores = std::make_unique<CoreClientFactory>(BackendContext{*defaults, *secrets, identity},
                                                QDir(folder).filePath(QStringLiteral("Mivo")),
                                                QStringLiteral("2.4"));
    client = std::make_unique<V2ProductionAPIClient>(BackendContext{*defaults, *secrets, identity}, *cores,
                                                     pool, QStringLiteral("2.4"));
    cache = std::make_unique<BookmarkSQLiteStore>(*cores, pool);
  }
  ~AppDataLayer() {
    cache.reset();
    client.reset();
    pool.waitForDone();
  }
  AppDataLayer(const AppDataLayer&) = delete;
  AppDataLayer& operator=(const AppDataLayer&) = delete;

  QThreadPool pool;
  InMemoryKeychain keychain;
  testing::FakeIdentity identity;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<SelfHostSecretStore> secrets;
  std::unique_ptr<CoreClientFactory> cores;
  std::unique_ptr<V2ProductionAPIClient> client;
  std::unique_ptr<BookmarkSQLiteStore> cache;
};

}  // namespace mivo::bench
