#include "SelfHost/Migration/MigrationEndpoints.hpp"

#include "Data/BackendMode.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

std::optional<MigrationEndpoint> selfHostedMigrationEndpoint(UserDefaults& defaults,
                                                             SelfHostSecretStore& secrets) {
  // The token as the server's launch read or wrote it: the sheet asks on the main thread, and
  // a server this application runs was launched with it.
  const std::optional<SecretRead> known = secrets.knownPairingToken();
  const std::optional<QString> token = known ? known->value : std::nullopt;
  if (!token || token->isEmpty()) return std::nullopt;
  const auto stored = defaults.string(QString::fromLatin1(kSelfHostedBaseURLKey));
  if (!stored) return std::nullopt;
  const QUrl base(*stored, QUrl::StrictMode);
  if (!base.isValid() || base.host().isEmpty()) return std::nullopt;
  const bool https = base.scheme() == QLatin1String("https");
  // The pairing token never goes out in the clear beyond this machine.
  if (!https && !MigrationHTTPClient::isLoopbackHTTP(base)) return std::nullopt;
  MigrationEndpoint endpoint;
  endpoint.baseURL = base;
  endpoint.credential = MigrationEndpoint::Credential::bearer;
  endpoint.bearerToken = *token;
  endpoint.usesPinnedSession = true;
  if (const auto fingerprint = defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey)))
    endpoint.pinnedFingerprint = fingerprint->toLower();
  return endpoint;
}

MigrationEndpoint cloudMigrationEndpoint(const UserDefaults& defaults) {
  MigrationEndpoint endpoint;
  endpoint.baseURL = cloudBaseURL(defaults);
  endpoint.credential = MigrationEndpoint::Credential::cloud;
  endpoint.usesPinnedSession = false;
  return endpoint;
}

std::optional<QString> migrationPreflightMessage(MigrationDirection direction, bool selfHostAvailable,
                                                 bool cloudSignedIn) {
  if (!selfHostAvailable) return QString::fromUtf8(kLocalServerNotRunningText);
  if (direction == MigrationDirection::selfHostedToCloud && !cloudSignedIn)
    return QString::fromUtf8(kNowhereToCopyToText);
  return std::nullopt;
}

}  // namespace mivo
