// SelfHostSecretStore: the self-host secrets (pairing token, library database key, browser
// bridge key and the features' own credentials) as generic-password items of the service
// "com.ondrel.MivoMac.selfhost". Moves items found in the legacy keychain on read, and once per
// process a pairing token left in user defaults. A read failure is never taken for a missing
// item: a key is generated only when the keychain definitely has none. Every call but
// `knownPairingToken` waits for the keychain (which may be showing the user a prompt): the main
// thread calls only that one.
// Any thread may call; only the pairing-token move is serialised (by its own lock).
#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <optional>

#include "Platform/Keychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

inline constexpr const char* kSelfHostKeychainService = "com.ondrel.MivoMac.selfhost";
inline constexpr const char* kPairingTokenAccount = "pairing-token";
inline constexpr const char* kBrowserBridgeKeyAccount = "browser-bridge-key";
inline constexpr const char* kDatabaseKeyAccount = "database-key";

// A read that found the item, found none, or could not tell.
struct SecretRead {
  KeychainStatus status = KeychainStatus::itemNotFound;
  std::optional<QString> value;  // set only on success with non-empty UTF-8 data
};

class SelfHostSecretStore {
 public:
  // Fills the buffer with secure random bytes; false on failure.
  using RandomSource = std::function<bool(unsigned char* out, std::size_t length)>;

  SelfHostSecretStore(Keychain& keychain, UserDefaults& defaults, RandomSource random = systemRandom());

  SecretRead keychainRead(const QString& account, bool legacy);
  // Stores `value` (adding or replacing the current item), then drops the legacy copy; an absent
  // or empty value deletes both. False, logged, when the keychain refused: the old value stays.
  bool keychainWriteDelete(const std::optional<QString>& value, const QString& account,
                           bool afterFirstUnlock = false);
  SecretRead keychainReadMigrating(const QString& account);
  void migratePairingTokenToKeychain();
  std::optional<QString> browserBridgeKey();
  std::optional<QString> libraryEncryptionKey();

  // The pairing token after the one-time move; none when missing or unreadable.
  std::optional<QString> pairingToken();
  // The same read, telling a missing token apart from a keychain that could not tell.
  SecretRead readPairingToken();
  // The pairing token as this store last read or wrote it, without asking the keychain; none
  // before the first answer of this process (a failed read leaves it as it was).
  std::optional<SecretRead> knownPairingToken() const;
  // The known pairing token once the one-time move ran, else readPairingToken(): the account
  // checks a load makes for every page ask the keychain at most once.
  SecretRead currentPairingToken();

  static RandomSource systemRandom();

 private:
  std::optional<QString> generateHexKey();
  void remember(const QString& account, const SecretRead& read);

  Keychain& keychain_;
  UserDefaults& defaults_;
  RandomSource random_;
  mivo_base::Mutex migrationMutex_;
  bool migrationRan_ GUARDED_BY(migrationMutex_) = false;
  mutable mivo_base::Mutex knownMutex_;
  std::optional<SecretRead> knownPairingToken_ GUARDED_BY(knownMutex_);
};

}  // namespace mivo
