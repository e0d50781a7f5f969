#include "Data/BackendMode.hpp"

#include "Data/CloudIdentity.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

QString rawValue(MivoBackendMode mode) {
  return mode == MivoBackendMode::selfHosted ? QStringLiteral("self_hosted") : QStringLiteral("cloud");
}

std::optional<MivoBackendMode> backendModeFromRawValue(const QString& raw) {
  if (raw == QLatin1String("cloud")) return MivoBackendMode::cloud;
  if (raw == QLatin1String("self_hosted")) return MivoBackendMode::selfHosted;
  return std::nullopt;
}

bool isSelfHostedBackend(const UserDefaults& defaults) {
  return defaults.string(QString::fromLatin1(kBackendModeKey)) == QStringLiteral("self_hosted");
}

const QUrl& cloudBaseURL() {
  static const QUrl url = [] {
    QUrl parsed(QStringLiteral("https://api.mivo.app/v2"), QUrl::StrictMode);
    if (!parsed.isValid()) qFatal("The cloud base URL does not parse");
    return parsed;
  }();
  return url;
}

std::optional<QUrl> resolvedAPIBaseURL(const UserDefaults& defaults) {
  if (!isSelfHostedBackend(defaults)) return cloudBaseURL();
  const auto stored = defaults.string(QString::fromLatin1(kSelfHostedBaseURLKey));
  if (!stored) return std::nullopt;
  QUrl url(*stored, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
  return url;
}

bool isAllowedAPIURL(const QUrl& url, const UserDefaults& defaults) {
  if (isSelfHostedBackend(defaults)) {
    const auto base = resolvedAPIBaseURL(defaults);
    if (!base || url.host().isEmpty() || base->host().isEmpty()) return false;
    if (url.host() != base->host()) return false;
    if (url.port() != base->port()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() == QLatin1String("http")) {
      return url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost");
    }
    return false;
  }
  return url.scheme() == QLatin1String("https") && url.host() == cloudBaseURL().host();
}

std::optional<QString> currentAccountID(const BackendContext& context) {
  if (isSelfHostedBackend(context.defaults)) {
    if (context.secrets.pairingToken()) return QString::fromLatin1(kSelfHostedAccountID);
    return std::nullopt;
  }
  if (!context.identity.isConfigured()) return std::nullopt;
  return context.identity.currentUID();
}

}  // namespace mivo
