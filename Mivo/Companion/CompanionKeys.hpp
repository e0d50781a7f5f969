// The companion's keys on this computer: its device identity (a P-256 signing key kept in the
// keychain, one per account and role), the pairing key shared with the phone with its pair id
// and the stored record of the paired phone, the signature of text messages with the device
// key, and the errors of all of it with the texts the user sees. Keychain items are bound to
// the signed-in account. The key store's calls block on the keychain; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "Data/ServiceError.hpp"
#include "LocalAI/Companion/CompanionRecords.hpp"

namespace mivo {

class Keychain;

enum class MivoCompanionRole { mac, iphone };
QString companionRoleRawValue(MivoCompanionRole role);

struct MivoCompanionDeviceIdentity {
  QString deviceID;
  QString publicKey;
  QByteArray privateKeyData;  // the raw 32-byte scalar
  bool operator==(const MivoCompanionDeviceIdentity&) const = default;
};

struct MivoCompanionKeyMaterial {
  QByteArray keyData;  // 32 random bytes
  QString pairingKey;  // the text form the phone receives
  QString pairID;
  std::optional<MivoCompanionPeerIdentity> peerIdentity;
  bool operator==(const MivoCompanionKeyMaterial&) const = default;
};

class MivoCompanionCryptoError : public ServiceError {
 public:
  enum class Case {
    keychain,
    invalidPairingKey,
    invalidPairingCode,
    payloadTooLarge,
    invalidEnvelope,
    expiredEnvelope,
    replayedEnvelope,
    encryptionFailed,
    invalidDeviceProof
  };
  explicit MivoCompanionCryptoError(Case c, int status = 0);
  Case errorCase() const { return case_; }
  int status() const { return status_; }

 private:
  Case case_;
  int status_;
};

// Rethrows a core companion failure as the MivoCompanionCryptoError of the same name; any other
// exception unchanged. Call from inside a catch block.
[[noreturn]] void rethrowMappedCompanionCryptoError();

// `count` bytes of the secure random source (empty below 1); throws keychain with the code.
QByteArray companionRandomBytes(int count);
// The 64-byte raw ECDSA signature of the UTF-8 message, as unpadded URL-safe Base64.
QString signWithCompanionDeviceKey(const QString& message, const MivoCompanionDeviceIdentity& identity);
// The identity of a raw private scalar; none when it is not a valid P-256 key.
std::optional<MivoCompanionDeviceIdentity> companionDeviceIdentityOf(const QByteArray& privateKey);

class MivoCompanionKeyStore {
 public:
  static constexpr const char* kDeviceKeyService = "com.mivo.companion.device-signing-key.v1";
  static constexpr const char* kPairingService = "com.mivo.companion.e2e-pairing-record.v1";

  explicit MivoCompanionKeyStore(Keychain& keychain) : keychain_(keychain) {}

  // Created once per account and role; never replaced.
  MivoCompanionDeviceIdentity loadOrCreateDeviceIdentity(const QString& accountID, MivoCompanionRole role);
  // New key data, stored as the account's record with no phone.
  MivoCompanionKeyMaterial createKeyMaterial(const QString& accountID);
  // None when nothing is stored.
  std::optional<MivoCompanionKeyMaterial> loadKeyMaterial(const QString& accountID);
  void savePairingRecord(const QByteArray& keyData, const std::optional<MivoCompanionPeerIdentity>& peer,
                         const QString& accountID);
  // Succeeds when there is none.
  void deletePairingRecord(const QString& accountID);

  static QByteArray encodePairingRecord(const QByteArray& keyData,
                                        const std::optional<MivoCompanionPeerIdentity>& peer);

 private:
  Keychain& keychain_;
};

// Pairing key text and pair id of 32 key bytes, from the core; throws invalidPairingKey.
MivoCompanionKeyMaterial companionKeyMaterialOf(const QByteArray& keyData,
                                                std::optional<MivoCompanionPeerIdentity> peer);

}  // namespace mivo
