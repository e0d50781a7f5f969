/*
 * Turns the current backend mode into a configuration, and that into a core client over an HTTP
 * session, with client headers added and a cache database on disk. sharedCoreClient reads the
 * mode, then under the mutex returns the cached client or has configFor and the builder make
 * another. configFor prepares the database files before the core opens them. The builder from
 * coreBuilder reads once from the new client to see whether its store opened; if not, it moves the
 * file aside and builds again. One cutoff, made in the constructor, goes into each configuration,
 * so cutExchanges reaches clients that are no longer cached.
 */
#include "Data/CoreClientFactory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <QUuid>
#include <algorithm>
#include <cctype>
#include <utility>

#include "Data/AppLog.hpp"
#include "Data/AppVersionHeader.hpp"
#include "Data/CloudIdentity.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "MivoCore/HostAdapters.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

// Gives every request of the core the application's client headers, as the application's own
// requests carry them: the normalised version, platform, surface and a correlation id (the
// one the core chose, else a new one).
class ClientHeadersTransport : public MivoCore::FfiHttpTransport {
 public:
  ClientHeadersTransport(std::shared_ptr<MivoCore::FfiHttpTransport> inner, std::string appVersion)
      : inner_(std::move(inner)), appVersion_(std::move(appVersion)) {}

  MivoCore::FfiHttpResponse execute(const MivoCore::FfiHttpRequest& request) override {
    // The request is const, so the headers go onto a copy and the caller's own stays as it was.
    MivoCore::FfiHttpRequest sent = request;
    set(sent, "x-mivo-app-version", appVersion_, true);
    set(sent, "x-mivo-client-platform", "macos", true);
    set(sent, "x-mivo-client-surface", "mac_companion", true);
    set(sent, "x-correlation-id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(),
        false);
    return inner_->execute(sent);
  }

 private:
  // Lowers the case of `a` only, so `b` must be given in lower case: "X-Correlation-ID" matches
  // "x-correlation-id". Names of different lengths never match, as both ends are passed to
  // std::equal.
  static bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
  }
  // Changes the first header of that name, or appends one. With `replace` false a value already
  // there is kept unless it is empty, which is how a correlation id chosen by the core survives.
  static void set(MivoCore::FfiHttpRequest& request, const std::string& name, const std::string& value,
                  bool replace) {
    const auto at = std::find_if(request.headers.begin(), request.headers.end(),
                                 [&](const MivoCore::HttpHeader& h) { return sameName(h.name, name); });
    if (at == request.headers.end()) {
      request.headers.push_back({name, value});
    } else if (replace || at->value.empty()) {
      at->value = value;
    }
  }

  std::shared_ptr<MivoCore::FfiHttpTransport> inner_;
  std::string appVersion_;
};

// False when the client was made without its cache store (the file could not be opened).
bool hasStore(MivoCore::MivoClientProtocol& client) {
  // The rows read do not matter, only whether the read throws and with what.
  try {
    (void)client.cacheLoadBookmarks("", 1);
    return true;
  } catch (const MivoCore::MivoError& error) {
    // Both the Store case and the words "failed to open" are needed to answer false. Any other
    // failure counts as having a store, because false makes the builder move the user's database
    // aside.
    return error.errorCase() != MivoCore::MivoError::Case::Store ||
           std::string_view(error.what()).find("failed to open") == std::string_view::npos;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

MivoCoreClientError::MivoCoreClientError(Case c) : case_(c) {}

const char* MivoCoreClientError::what() const noexcept {
  switch (case_) {
    case Case::notAuthenticated:
      return "Sign in before queueing an offline V2 mutation.";
    case Case::invalidBody:
      return "The queued V2 mutation body is not valid JSON.";
    case Case::selfHostedHasNoTokenProvider:
      return "Self-hosted mode authenticates with the pairing token, not a signed-in account.";
  }
  // Reached only by a value outside the enum; what() must still return a string.
  return "";
}

CoreClientFactory::CoreClientFactory(BackendContext context, QString databaseFolder, QString bundleVersion,
                                     Builder builder)
    : context_(context),
      databaseFolder_(std::move(databaseFolder)),
      bundleVersion_(std::move(bundleVersion)),
      builder_(std::move(builder)),
      cutoff_(std::make_shared<MivoCore::ExchangeCutoff>()) {}

QString CoreClientFactory::coreDatabaseURL() const {
  QDir().mkpath(databaseFolder_);
  ::chmod(QFile::encodeName(databaseFolder_).constData(), 0700);
  QString file = QDir(databaseFolder_).filePath(QStringLiteral("mivo-v2.sqlite"));
  // Runs before the path is handed out, so the core finds a file that already has owner-only mode.
  protectDatabaseFiles(databaseFolder_, file);
  return file;
}

void CoreClientFactory::protectDatabaseFiles(const QString& folder, const QString& file) {
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  // A new database starts owner-only; SQLite gives its journal files the database's mode.
  const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // With O_EXCL the open fails when the file exists, so a database already there is never
  // truncated; its mode is tightened in the loop below instead.
  if (fd >= 0) ::close(fd);
  for (const QString& path : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
    if (QFileInfo::exists(path)) ::chmod(QFile::encodeName(path).constData(), 0600);
  }
}

QString CoreClientFactory::moveDamagedDatabaseAside(const QString& file) {
  // The milliseconds keep two moves within one second from taking the same name.
  QString aside = file + QStringLiteral(".damaged-") +
                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
  // When this rename fails nothing has been changed yet, and the empty answer tells the caller so.
  if (!QFile::rename(file, aside)) return QString();
  // The log takes the matching new name, so SQLite can still pair it with the moved database and
  // does not find it beside the new one.
  if (QFileInfo::exists(file + QStringLiteral("-wal")))
    QFile::rename(file + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
  // SQLite rebuilds the shared memory file from the log, so nothing is lost with it.
  QFile::remove(file + QStringLiteral("-shm"));
  // Leaves an empty owner-only file at the old path, which SQLite opens as a new database.
  protectDatabaseFiles(QFileInfo(file).absolutePath(), file);
  return aside;
}

CoreClientConfig CoreClientFactory::configFor(bool selfHosted) const {
  CoreClientConfig config;
  config.selfHosted = selfHosted;
  // With no stored server address the core gets no base URL to guess from; its requests fail.
  const auto base = selfHosted ? resolvedAPIBaseURL(context_.defaults)
                               : std::optional<QUrl>(cloudBaseURL(context_.defaults));
  config.baseURL = base ? base->toString(QUrl::FullyEncoded) : QString();
  config.platform = QStringLiteral("macos");
  config.appVersion = bundleVersion_.isEmpty() ? QStringLiteral("0") : bundleVersion_;
  config.storePath = coreDatabaseURL();
  config.cutoff = cutoff_;
  if (selfHosted) {
    // The token and the fingerprint are read once, here. A cached client keeps these values until
    // resetSharedCoreClient or a change of mode causes a new build.
    config.bearerToken = context_.secrets.pairingToken();
    config.pinnedCertSha256 = context_.defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey));
  } else {
    CloudIdentity& identity = context_.identity;
    // Asks the identity anew at each call, so a later sign-in needs no new client. It holds a
    // reference: the identity must outlive the clients built from this configuration.
    config.cloudToken = [&identity] {
      return identity.isConfigured() && identity.currentUID() ? identity.idToken(false) : QString();
    };
  }
  return config;
}

// Builds a new client at each call and leaves the cached one alone.
std::shared_ptr<CoreClientFactory::Client> CoreClientFactory::makeCoreClient(bool selfHosted) const {
  return builder_(configFor(selfHosted));
}

std::shared_ptr<CoreClientFactory::Client> CoreClientFactory::sharedCoreClient() {
  const bool selfHosted = isSelfHostedBackend(context_.defaults);
  mivo_base::MutexLock lock(mutex_);
  if (cached_ && cachedMode_ == selfHosted) return cached_;
  // Drops the factory's hold on the old client before the new one opens the same database file. If
  // the build throws, the cache stays empty and the next call builds again.
  cached_.reset();
  cached_ = makeCoreClient(selfHosted);
  cachedMode_ = selfHosted;
  return cached_;
}

// Takes no lock, so it need not wait for a build that holds the mutex.
void CoreClientFactory::cutExchanges() { cutoff_->cut(); }

// Callers that already hold the old client keep it alive; only the next sharedCoreClient call gets
// a new one.
void CoreClientFactory::resetSharedCoreClient() {
  mivo_base::MutexLock lock(mutex_);
  cachedMode_.reset();
  cached_.reset();
}

CoreClientFactory::Builder CoreClientFactory::coreBuilder() {
  return [](const CoreClientConfig& config) -> std::shared_ptr<Client> {
    auto toStd = [](const std::optional<QString>& text) -> std::optional<std::string> {
      if (!text) return std::nullopt;
      return text->toStdString();
    };
    // Cloud mode asks the identity service for the signed-in user's token; self-host mode uses
    // the bearer token and has no token provider.
    MivoCore::TokenFetch tokens = [selfHosted = config.selfHosted,
                                   cloud = config.cloudToken]() -> std::string {
      // Runs when the core asks for a token, not while the client is built, so a signed-out user
      // still gets a client.
      if (selfHosted || !cloud)
        throw MivoCoreClientError(selfHosted ? MivoCoreClientError::Case::selfHostedHasNoTokenProvider
                                             : MivoCoreClientError::Case::notAuthenticated);
      QString token;
      try {
        // An identity failure and an empty token both reach the core as notAuthenticated; other
        // exceptions pass through unchanged.
        token = cloud();
      } catch (const IdentityError&) {
        throw MivoCoreClientError(MivoCoreClientError::Case::notAuthenticated);
      }
      if (token.isEmpty()) throw MivoCoreClientError(MivoCoreClientError::Case::notAuthenticated);
      return token.toStdString();
    };
    std::shared_ptr<MivoCore::URLSession> session;
    if (config.pinnedCertSha256) {
      try {
        session = std::make_shared<MivoCore::CurlURLSession>(
            MivoCore::URLSessionConfiguration{config.pinnedCertSha256->toStdString(), config.cutoff});
      } catch (const std::invalid_argument&) {
        // The core refuses such a pin too and runs without one.
      }
    }
    // Still null when no fingerprint was given or the session refused it.
    if (!session)
      session = std::make_shared<MivoCore::CurlURLSession>(
          MivoCore::URLSessionConfiguration{std::nullopt, config.cutoff});
    auto transport = std::make_shared<ClientHeadersTransport>(
        std::make_shared<MivoCore::URLSessionTransport>(std::move(session)),
        appVersionHeaderFor(config.appVersion).toStdString());
    // Kept as a lambda because it may run twice, with the same transport and token supply.
    auto make = [&] {
      return MivoCore::makeClient(config.baseURL.toStdString(), config.platform.toStdString(),
                                  config.appVersion.toStdString(), config.storePath.toStdString(), nullptr,
                                  std::nullopt, transport, toStd(config.bearerToken),
                                  toStd(config.pinnedCertSha256), tokens);
    };
    std::shared_ptr<Client> client = make();
    // An empty path asks for no cache file, so there is nothing to check.
    if (config.storePath.isEmpty() || hasStore(*client)) return client;
    // The file is no database the core can open (random bytes, a damaged header): keep it
    // aside for a look and start a new cache, so the application never runs without one.
    const QString aside = moveDamagedDatabaseAside(config.storePath);
    // The file could not be moved, so the first client is returned without its store.
    if (aside.isEmpty()) return client;
    qCWarning(AppLog::data, "The cache database could not be opened; moved it to %s and made a new one",
              qPrintable(aside));
    // Lets go of the first client before the second opens the same path.
    client.reset();
    return make();
  };
}

}  // namespace mivo
