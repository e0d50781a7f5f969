#include "Data/CoreClientFactory.hpp"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Data/SelfHostSecretStore.hpp"
#include "MivoCore/HostAdapters.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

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
  return "";
}

CoreClientFactory::CoreClientFactory(BackendContext context, QString databaseFolder, QString bundleVersion,
                                     Builder builder)
    : context_(context),
      databaseFolder_(std::move(databaseFolder)),
      bundleVersion_(std::move(bundleVersion)),
      builder_(std::move(builder)) {}

QString CoreClientFactory::coreDatabaseURL() const {
  QDir().mkpath(databaseFolder_);
  ::chmod(QFile::encodeName(databaseFolder_).constData(), 0700);
  QString file = QDir(databaseFolder_).filePath(QStringLiteral("mivo-v2.sqlite"));
  protectDatabaseFiles(databaseFolder_, file);
  return file;
}

void CoreClientFactory::protectDatabaseFiles(const QString& folder, const QString& file) {
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  for (const QString& path : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
    if (QFileInfo::exists(path)) ::chmod(QFile::encodeName(path).constData(), 0600);
  }
}

CoreClientConfig CoreClientFactory::configFor(bool selfHosted) const {
  CoreClientConfig config;
  config.selfHosted = selfHosted;
  // With no stored server address the core gets no base URL to guess from; its requests fail.
  const auto base = selfHosted ? resolvedAPIBaseURL(context_.defaults) : std::optional<QUrl>(cloudBaseURL());
  config.baseURL = base ? base->toString(QUrl::FullyEncoded) : QString();
  config.platform = QStringLiteral("macos");
  config.appVersion = bundleVersion_.isEmpty() ? QStringLiteral("0") : bundleVersion_;
  config.storePath = coreDatabaseURL();
  if (selfHosted) {
    config.bearerToken = context_.secrets.pairingToken();
    config.pinnedCertSha256 = context_.defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey));
  }
  return config;
}

std::shared_ptr<CoreClientFactory::Client> CoreClientFactory::makeCoreClient(bool selfHosted) const {
  return builder_(configFor(selfHosted));
}

std::shared_ptr<CoreClientFactory::Client> CoreClientFactory::sharedCoreClient() {
  const bool selfHosted = isSelfHostedBackend(context_.defaults);
  std::lock_guard lock(mutex_);
  if (cached_ && cachedMode_ == selfHosted) return cached_;
  cached_.reset();
  cached_ = makeCoreClient(selfHosted);
  cachedMode_ = selfHosted;
  return cached_;
}

void CoreClientFactory::resetSharedCoreClient() {
  std::lock_guard lock(mutex_);
  cachedMode_.reset();
  cached_.reset();
}

CoreClientFactory::Builder CoreClientFactory::coreBuilder() {
  return [](const CoreClientConfig& config) -> std::shared_ptr<Client> {
    auto toStd = [](const std::optional<QString>& text) -> std::optional<std::string> {
      if (!text) return std::nullopt;
      return text->toStdString();
    };
    // The cloud token needs the identity service, which this build does not carry: the core
    // gets no token and reports an authentication failure. Self-host mode uses the bearer token.
    MivoCore::TokenFetch tokens = [selfHosted = config.selfHosted]() -> std::string {
      throw MivoCoreClientError(selfHosted ? MivoCoreClientError::Case::selfHostedHasNoTokenProvider
                                           : MivoCoreClientError::Case::notAuthenticated);
    };
    return MivoCore::makeClient(config.baseURL.toStdString(), config.platform.toStdString(),
                                config.appVersion.toStdString(), config.storePath.toStdString(), nullptr,
                                std::nullopt, nullptr, toStd(config.bearerToken),
                                toStd(config.pinnedCertSha256), std::move(tokens));
  };
}

}  // namespace mivo
