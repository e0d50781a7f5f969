/*
 * Reads and writes self-host secrets through a current and a legacy keychain, keeping the last
 * known pairing token in memory. Named secrets go through keychainReadMigrating(), which tries the
 * current keychain, then the legacy one, and copies a legacy hit forward with
 * keychainWriteDelete(). The pairing token readers first run the move out of user defaults, so
 * their first call in a process may write as well as read. Failure stays distinct from absence
 * along the whole path, because the two key getters generate and store a new key on absence.
 */
#include "Data/SelfHostSecretStore.hpp"
#include "Data/AppLog.hpp"

#include <openssl/rand.h>

#include <QLoggingCategory>
#include <QStringDecoder>

#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

const QString kService = QString::fromLatin1(kSelfHostKeychainService);
const char* const kLegacyTokenKeys[] = {"selfHost.pairingToken", "backend.selfHostedToken"};

std::optional<QString> decodeUtf8(const QByteArray& data) {
  // The decoder keeps the error state, and converting its result to a QString runs the decoding,
  // so hasError() means something only after that line.
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(data);
  if (decoder.hasError() || text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

SelfHostSecretStore::SelfHostSecretStore(Keychain& keychain, UserDefaults& defaults, RandomSource random)
    : keychain_(keychain), defaults_(defaults), random_(std::move(random)) {}

SelfHostSecretStore::RandomSource SelfHostSecretStore::systemRandom() {
  return
      [](unsigned char* out, std::size_t length) { return RAND_bytes(out, static_cast<int>(length)) == 1; };
}

void SelfHostSecretStore::remember(const QString& account, const SecretRead& read) {
  // A failed read says nothing about the token, so the last definite answer stays. Other accounts
  // are not kept in memory.
  if (account != QLatin1String(kPairingTokenAccount) || read.status == KeychainStatus::failure) return;
  const mivo_base::MutexLock lock(knownMutex_);
  knownPairingToken_ = read;
}

std::optional<SecretRead> SelfHostSecretStore::knownPairingToken() const {
  const mivo_base::MutexLock lock(knownMutex_);
  return knownPairingToken_;
}

SecretRead SelfHostSecretStore::keychainRead(const QString& account, bool legacy) {
  const KeychainRead read =
      keychain_.read(kService, account, legacy ? KeychainKind::legacy : KeychainKind::dataProtection);
  switch (read.status) {
    case KeychainStatus::itemNotFound: {
      const SecretRead missing{KeychainStatus::itemNotFound, std::nullopt};
      // Absence is remembered too, so currentPairingToken() can answer "no token" without another
      // keychain read.
      if (!legacy) remember(account, missing);
      return missing;
    }
    case KeychainStatus::success: {
      // Undecodable or empty data counts as no item.
      auto text = decodeUtf8(read.data);
      // Braced initialisers are evaluated left to right, so the status is chosen before the text
      // is moved out.
      const SecretRead found{text ? KeychainStatus::success : KeychainStatus::itemNotFound, std::move(text)};
      if (!legacy) remember(account, found);
      return found;
    }
    case KeychainStatus::failure:
      break;
  }
  qCCritical(AppLog::selfHost, "Keychain read for %s failed (%d)", qUtf8Printable(account), read.code);
  return {KeychainStatus::failure, std::nullopt};
}

bool SelfHostSecretStore::keychainWriteDelete(const std::optional<QString>& value, const QString& account,
                                              bool afterFirstUnlock) {
  int code = 0;
  if (!value || value->isEmpty()) {
    // Only failure stops here: deleting an item that does not exist counts as done, and the legacy
    // copy is still removed.
    if (keychain_.remove(kService, account, KeychainKind::dataProtection, &code) == KeychainStatus::failure) {
      qCCritical(AppLog::selfHost, "Keychain delete for %s failed (%d)", qUtf8Printable(account), code);
      return false;
    }
    keychain_.remove(kService, account, KeychainKind::legacy, nullptr);
    remember(account, {KeychainStatus::itemNotFound, std::nullopt});
    return true;
  }
  // The new value is in place before any copy goes, so a failed write keeps the old one.
  const auto accessibility = afterFirstUnlock ? KeychainAccessibility::afterFirstUnlock
                                              : KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
  // Unless the caller passes afterFirstUnlock, the item is bound to this device; items moved from
  // the legacy keychain are stored that way too.
  if (keychain_.addOrUpdate(kService, account, value->toUtf8(), accessibility, &code) !=
      KeychainStatus::success) {
    qCCritical(AppLog::selfHost, "Keychain write for %s failed (%d)", qUtf8Printable(account), code);
    return false;
  }
  keychain_.remove(kService, account, KeychainKind::legacy, nullptr);
  remember(account, {KeychainStatus::success, value});
  return true;
}

SecretRead SelfHostSecretStore::keychainReadMigrating(const QString& account) {
  SecretRead current = keychainRead(account, false);
  // A failure returns here as well as a hit: falling back to the legacy item could pass off an old
  // value as the current one.
  if (current.status != KeychainStatus::itemNotFound) return current;
  SecretRead legacy = keychainRead(account, true);
  // This may be a legacy failure rather than a miss; handing it on unchanged keeps the key getters
  // from generating a replacement.
  if (!legacy.value) return legacy;
  if (keychainWriteDelete(legacy.value, account)) {
    keychain_.remove(kService, account, KeychainKind::legacy, nullptr);
    qCInfo(AppLog::selfHost, "Keychain: moved %s to the data-protection keychain", qUtf8Printable(account));
  }
  // The caller gets the value even if the move failed; the legacy item is then still there for a
  // later read to try again.
  return legacy;
}

void SelfHostSecretStore::migratePairingTokenToKeychain() {
  // Held through the keychain calls, so a second caller waits for the move to finish instead of
  // reading a token that is still on its way.
  mivo_base::MutexLock lock(migrationMutex_);
  if (migrationRan_) return;
  // Set before the work, so a failed move is not repeated in this process.
  migrationRan_ = true;
  std::optional<QString> token;
  // The first non-empty entry in array order wins: with both keys set, "selfHost.pairingToken" is
  // taken.
  for (const char* key : kLegacyTokenKeys) {
    const auto value = defaults_.string(QString::fromLatin1(key));
    if (value && !value->isEmpty()) {
      token = value;
      break;
    }
  }
  if (!token) return;
  // Not readPairingToken(), which would come back here for the lock already held.
  const SecretRead existing = keychainReadMigrating(QString::fromLatin1(kPairingTokenAccount));
  if (existing.status == KeychainStatus::failure) {
    // Unknown whether the keychain holds a token: keep the defaults copy for the next launch.
    qCCritical(AppLog::selfHost,
               "Could not move the pairing token into the Keychain; leaving it in defaults for "
               "the next launch");
    return;
  }
  // A token already in the keychain wins over the defaults copy, which is then just dropped.
  if (!existing.value) {
    if (!keychainWriteDelete(token, QString::fromLatin1(kPairingTokenAccount))) {
      qCCritical(AppLog::selfHost,
                 "Could not move the pairing token into the Keychain; leaving it in defaults for "
                 "the next launch");
      return;
    }
    qCInfo(AppLog::selfHost, "Migrated the self-host pairing token into the Keychain");
  }
  // Reached only once the keychain holds a token, so removing the defaults copies cannot lose the
  // last one.
  for (const char* key : kLegacyTokenKeys) defaults_.remove(QString::fromLatin1(key));
}

std::optional<QString> SelfHostSecretStore::pairingToken() { return readPairingToken().value; }

SecretRead SelfHostSecretStore::readPairingToken() {
  migratePairingTokenToKeychain();
  return keychainReadMigrating(QString::fromLatin1(kPairingTokenAccount));
}

SecretRead SelfHostSecretStore::currentPairingToken() {
  // Must come before the look at the remembered token, since the move may change it.
  migratePairingTokenToKeychain();
  if (std::optional<SecretRead> known = knownPairingToken()) return *std::move(known);
  return keychainReadMigrating(QString::fromLatin1(kPairingTokenAccount));
}

// Turns 32 random bytes into 64 lower-case hex digits, two per byte (0x0a becomes "0a"), the
// length libraryEncryptionKey() accepts. If the random source fails, no key is made from the
// unfilled buffer.
std::optional<QString> SelfHostSecretStore::generateHexKey() {
  unsigned char bytes[32];
  if (!random_(bytes, sizeof bytes)) return std::nullopt;
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

std::optional<QString> SelfHostSecretStore::browserBridgeKey() {
  const QString account = QString::fromLatin1(kBrowserBridgeKeyAccount);
  const SecretRead read = keychainReadMigrating(account);
  if (read.value) return read.value;
  if (read.status == KeychainStatus::failure) return std::nullopt;
  auto key = generateHexKey();
  if (!key) return std::nullopt;
  // A key the keychain does not hold would change on every call.
  if (!keychainWriteDelete(key, account)) return std::nullopt;
  return key;
}

std::optional<QString> SelfHostSecretStore::libraryEncryptionKey() {
  const QString account = QString::fromLatin1(kDatabaseKeyAccount);
  const SecretRead read = keychainReadMigrating(account);
  if (read.value && read.value->size() == 64) return read.value;
  // An unreadable key is not a missing one: replacing it would lose the library.
  if (read.status == KeychainStatus::failure) return std::nullopt;
  auto key = generateHexKey();
  if (!key) {
    qCCritical(AppLog::selfHost, "Could not generate a library encryption key");
    return std::nullopt;
  }
  // A key that was not stored is withheld: data encrypted with it could not be opened after the
  // next launch.
  if (!keychainWriteDelete(key, account)) return std::nullopt;
  return key;
}

}  // namespace mivo
