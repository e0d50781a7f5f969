// The backend the application works against (cloud or the user's self-host server), its
// base URL, which request URLs may carry the user's credential, and the account that owns the
// local data. No state of its own: every call reads the settings afresh, so a mode change
// applies to the next call. Any thread may call.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace mivo {

class UserDefaults;
class SelfHostSecretStore;
class CloudIdentity;

enum class MivoBackendMode { cloud, selfHosted };

inline constexpr const char* kBackendModeKey = "backend.mode";
inline constexpr const char* kSelfHostedBaseURLKey = "backend.selfHostedBaseURL";
inline constexpr const char* kSelfHostedFingerprintKey = "backend.selfHostedFingerprint";
inline constexpr const char* kSelfHostedAccountID = "self-hosted-local";
// The cloud's API base address; the built-in one when unset or unusable.
inline constexpr const char* kCloudBaseURLKey = "backend.cloudBaseURL";

QString rawValue(MivoBackendMode mode);
// Exact, case-sensitive; none for any other text.
std::optional<MivoBackendMode> backendModeFromRawValue(const QString& raw);

// What the backend functions read: settings, the self-host secrets and the cloud identity.
struct BackendContext {
  UserDefaults& defaults;
  SelfHostSecretStore& secrets;
  CloudIdentity& identity;
};

bool isSelfHostedBackend(const UserDefaults& defaults);
// The cloud base URL, or in self-host mode the stored address of the server this application
// started. None in self-host mode while no usable address is stored (the server is not running).
std::optional<QUrl> resolvedAPIBaseURL(const UserDefaults& defaults);
// The built-in cloud API base (https, path /v2).
const QUrl& defaultCloudBaseURL();
// The cloud API base: the "backend.cloudBaseURL" setting when it is an absolute https address,
// or plain http on this machine's loopback; otherwise the built-in one.
QUrl cloudBaseURL(const UserDefaults& defaults);
bool isAllowedAPIURL(const QUrl& url, const UserDefaults& defaults);

// The account that owns the local data, as far as the keychain could tell.
struct AccountRead {
  bool known = false;  // false: the keychain could not tell (it failed, or closed at quit)
  std::optional<QString> accountID;
  bool operator==(const AccountRead&) const = default;
};
// Waits for the keychain in self-host mode until the pairing token is known (see
// SelfHostSecretStore::currentPairingToken): never on the main thread.
AccountRead readCurrentAccount(const BackendContext& context);
// The same, with an unknown account read as none.
std::optional<QString> currentAccountID(const BackendContext& context);

}  // namespace mivo
