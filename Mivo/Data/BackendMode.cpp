/*
 * Works out the base URL, the allowed request URLs and the owning account from the stored
 * settings, asking for the mode first because the two backends follow different rules. An unusable
 * cloud address falls back to the built-in one. An unusable self-host address gives none, and
 * isAllowedAPIURL then refuses every URL.
 */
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
  // An unset or unknown mode counts as cloud, since only this exact text selects self-host.
  return defaults.string(QString::fromLatin1(kBackendModeKey)) == QStringLiteral("self_hosted");
}

namespace {

bool isLoopbackHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

}  // namespace

const QUrl& defaultCloudBaseURL() {
  static const QUrl url = [] {
    QUrl parsed(QStringLiteral("https://api.mivo.app/v2"), QUrl::StrictMode);
    if (!parsed.isValid()) qFatal("The cloud base URL does not parse");
    return parsed;
  }();
  return url;
}

QUrl cloudBaseURL(const UserDefaults& defaults) {
  const auto stored = defaults.string(QString::fromLatin1(kCloudBaseURLKey));
  if (!stored || stored->trimmed().isEmpty()) return defaultCloudBaseURL();
  QUrl url(stored->trimmed(), QUrl::StrictMode);
  // Text without a scheme, such as "host/v2", parses as a relative URL and is turned down here.
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return defaultCloudBaseURL();
  const bool https = url.scheme() == QLatin1String("https");
  const bool loopbackHTTP = url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
  if (!https && !loopbackHTTP) return defaultCloudBaseURL();
  return url;
}

std::optional<QUrl> resolvedAPIBaseURL(const UserDefaults& defaults) {
  if (!isSelfHostedBackend(defaults)) return cloudBaseURL(defaults);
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
    // port() is -1 when the URL names none, so ":443" written out does not match an https base
    // without a port. Host and port must be equal; the path is not compared.
    if (url.port() != base->port()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() == QLatin1String("http")) {
      // Plain http is accepted only where the request stays on this machine.
      return isLoopbackHost(url.host());
    }
    return false;
  }
  const QUrl base = cloudBaseURL(defaults);
  if (url.host() != base.host() || url.port() != base.port()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  // A cloud on this machine's loopback (a configured stand-in) speaks plain http.
  return url.scheme() == QLatin1String("http") && base.scheme() == QLatin1String("http") &&
         isLoopbackHost(url.host());
}

AccountRead readCurrentAccount(const BackendContext& context) {
  if (isSelfHostedBackend(context.defaults)) {
    // As this process last read or wrote it: it writes every change of the token itself.
    const SecretRead token = context.secrets.currentPairingToken();
    // A failed read is unknown, while a missing token below is a known absence of an account.
    // Callers that act on "no account" need the difference.
    if (token.status == KeychainStatus::failure) return {false, std::nullopt};
    if (token.value) return {true, QString::fromLatin1(kSelfHostedAccountID)};
    return {true, std::nullopt};
  }
  // Without a configured identity nobody can be signed in, so this is a known none and the user id
  // is not asked for.
  if (!context.identity.isConfigured()) return {true, std::nullopt};
  return {true, context.identity.currentUID()};
}

std::optional<QString> currentAccountID(const BackendContext& context) {
  // Drops `known`, so a keychain failure looks like having no account; where that matters,
  // readCurrentAccount is the one to call.
  return readCurrentAccount(context).accountID;
}

}  // namespace mivo
