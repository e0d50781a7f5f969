/*
 * Keeps two kinds of secret in the keychain under separate services: a P-256 scalar per account
 * and role, and a 32-byte pairing key per account, stored as compact JSON with the paired peer if
 * there is one. What callers get back is derived anew from the stored bytes: p256 gives the public
 * key, and the core gives the device ID, pairing key text and pair ID. Keychain and random-source
 * failures leave as MivoCompanionCryptoError with a status, while the decoding helpers return
 * nullopt and let their caller choose the error.
 */
#include "Companion/CompanionKeys.hpp"

#include <openssl/rand.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "Companion/CompanionP256.hpp"
#include "Companion/CompanionRules.hpp"
#include "Data/CoreBytes.hpp"
#include "MivoCore/Functions.hpp"
#include "MivoCore/Records.hpp"
#include "Platform/Keychain.hpp"

namespace mivo {
namespace {

QString describeCryptoError(MivoCompanionCryptoError::Case c, int status) {
  using Case = MivoCompanionCryptoError::Case;
  // There is no default branch, so a compiler that checks enum switches can point out a newly
  // added case. The five cases that break share one text: the user learns that a message failed,
  // and errorCase() still tells the code why.
  switch (c) {
    case Case::keychain:
      return QStringLiteral("The pairing key could not be stored securely (Keychain status %1).").arg(status);
    case Case::invalidPairingKey:
      return QStringLiteral("The pairing key is invalid. Copy the complete key from Mivo on your computer.");
    case Case::invalidPairingCode:
      return QStringLiteral(
          "This pairing QR code is invalid or expired. Generate a new code on the computer.");
    case Case::payloadTooLarge:
      return QStringLiteral("The encrypted companion message is too large.");
    case Case::invalidEnvelope:
    case Case::expiredEnvelope:
    case Case::replayedEnvelope:
    case Case::encryptionFailed:
    case Case::invalidDeviceProof:
      break;
  }
  return QStringLiteral("The encrypted companion message could not be verified.");
}

// A code of -1 stands for failures that have no keychain code of their own, such as the random
// source or key generation failing.
[[noreturn]] void throwKeychain(int code) {
  throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::keychain, code);
}

QJsonObject peerJSON(const MivoCompanionPeerIdentity& peer) {
  return QJsonObject{{QStringLiteral("deviceID"), peer.deviceID},
                     {QStringLiteral("publicKey"), peer.publicKey},
                     {QStringLiteral("displayName"), peer.displayName}};
}

// A missing key reads as an undefined value, which is not a string, so absent and wrongly typed
// members are refused by the same test. Empty strings pass.
std::optional<MivoCompanionPeerIdentity> peerFrom(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  for (const char* key : {"deviceID", "publicKey", "displayName"})
    if (!object.value(QLatin1String(key)).isString()) return std::nullopt;
  return MivoCompanionPeerIdentity{object.value(QStringLiteral("deviceID")).toString(),
                                   object.value(QStringLiteral("publicKey")).toString(),
                                   object.value(QStringLiteral("displayName")).toString()};
}

struct PairingRecord {
  QByteArray keyData;
  std::optional<MivoCompanionPeerIdentity> peer;
};

// Returns nullopt for anything that is not a well-formed record, including a raw key, which does
// not parse as a JSON object. loadKeyMaterial then takes the same bytes as a raw key.
std::optional<PairingRecord> decodeRecord(const QByteArray& stored) {
  const QJsonDocument document = QJsonDocument::fromJson(stored);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue key = object.value(QStringLiteral("keyData"));
  if (!key.isString()) return std::nullopt;
  auto decoded =
      QByteArray::fromBase64Encoding(key.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  PairingRecord record{decoded.decoded, std::nullopt};
  const QJsonValue peer = object.value(QStringLiteral("peerIdentity"));
  // An absent or null peer means not paired yet. A peer that is present but malformed rejects the
  // whole record, so a damaged pairing is not mistaken for an unpaired one.
  if (!peer.isUndefined() && !peer.isNull()) {
    record.peer = peerFrom(peer);
    if (!record.peer) return std::nullopt;
  }
  return record;
}

}  // namespace

QString companionRoleRawValue(MivoCompanionRole role) {
  return role == MivoCompanionRole::mac ? QStringLiteral("mac") : QStringLiteral("iphone");
}

MivoCompanionCryptoError::MivoCompanionCryptoError(Case c, int status)
    : ServiceError(describeCryptoError(c, status)), case_(c), status_(status) {}

// The bare throw raises the exception now being handled, and the inner handler catches just the
// core type, so others travel on untouched. With no exception in flight, the bare throw would end
// the program through std::terminate.
void rethrowMappedCompanionCryptoError() {
  try {
    throw;
  } catch (const MivoCore::CompanionCryptoError& error) {
    using Core = MivoCore::CompanionCryptoError::Case;
    using Case = MivoCompanionCryptoError::Case;
    switch (error.errorCase()) {
      case Core::InvalidPairingKey:
        throw MivoCompanionCryptoError(Case::invalidPairingKey);
      case Core::InvalidPairingCode:
        throw MivoCompanionCryptoError(Case::invalidPairingCode);
      case Core::PayloadTooLarge:
        throw MivoCompanionCryptoError(Case::payloadTooLarge);
      case Core::InvalidEnvelope:
        throw MivoCompanionCryptoError(Case::invalidEnvelope);
      case Core::ExpiredEnvelope:
        throw MivoCompanionCryptoError(Case::expiredEnvelope);
      case Core::ReplayedEnvelope:
        throw MivoCompanionCryptoError(Case::replayedEnvelope);
      case Core::EncryptionFailed:
        throw MivoCompanionCryptoError(Case::encryptionFailed);
      case Core::InvalidDeviceProof:
        throw MivoCompanionCryptoError(Case::invalidDeviceProof);
    }
    // Reached if the core reports a value outside the cases above; it also keeps the [[noreturn]]
    // promise, since control must not fall off the end.
    throw MivoCompanionCryptoError(Case::invalidEnvelope);
  }
}

QByteArray companionRandomBytes(int count) {
  if (count < 1) return {};
  QByteArray bytes(count, Qt::Uninitialized);
  // The buffer starts uninitialized, so it may be returned only after RAND_bytes reports 1, its
  // sole success value.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) throwKeychain(-1);
  return bytes;
}

// The ID is computed from the public key bytes, so nothing but the private scalar has to be
// stored. The 65-byte public key becomes 87 characters of unpadded Base64.
std::optional<MivoCompanionDeviceIdentity> companionDeviceIdentityOf(const QByteArray& privateKey) {
  const std::optional<QByteArray> publicKey = p256::publicKeyOf(privateKey);
  if (!publicKey) return std::nullopt;
  const std::string deviceID = MivoCore::companionDeviceId(coreBytes(*publicKey));
  return MivoCompanionDeviceIdentity{QString::fromStdString(deviceID), base64URLUnpadded(*publicKey),
                                     privateKey};
}

QString signWithCompanionDeviceKey(const QString& message, const MivoCompanionDeviceIdentity& identity) {
  const std::optional<QByteArray> signature = p256::sign(message.toUtf8(), identity.privateKeyData);
  // p256::sign returns no reason for a failure; each one is reported as an invalid pairing key,
  // although the key here is the device key.
  if (!signature) throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::invalidPairingKey);
  return base64URLUnpadded(*signature);
}

MivoCompanionKeyMaterial companionKeyMaterialOf(const QByteArray& keyData,
                                                std::optional<MivoCompanionPeerIdentity> peer) {
  // Whatever the core throws while deriving, for instance on key bytes it refuses, becomes
  // invalidPairingKey. The peer is passed through without being checked.
  try {
    const MivoCore::FfiPairMaterial material = MivoCore::companionPairMaterial(coreBytes(keyData));
    return MivoCompanionKeyMaterial{keyData, QString::fromStdString(material.pairingKey),
                                    QString::fromStdString(material.pairId), std::move(peer)};
  } catch (const std::exception&) {
    throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::invalidPairingKey);
  }
}

MivoCompanionDeviceIdentity MivoCompanionKeyStore::loadOrCreateDeviceIdentity(const QString& accountID,
                                                                              MivoCompanionRole role) {
  const QString service = QString::fromLatin1(kDeviceKeyService);
  // The role is part of the item's name, so account "a1" has separate keys under "a1:mac" and
  // "a1:iphone".
  const QString account = accountID + QLatin1Char(':') + companionRoleRawValue(role);
  const KeychainRead read = keychain_.read(service, account, KeychainKind::dataProtection);
  QByteArray privateKey;
  // Only itemNotFound leads to a new key. A failed read or an empty item throws instead, because
  // generating a key then would give this device a different ID.
  if (read.status == KeychainStatus::itemNotFound) {
    const std::optional<QByteArray> created = p256::generatePrivateKey();
    if (!created) throwKeychain(-1);
    int code = 0;
    // The key is stored before it is used, and a status other than success throws, so the caller
    // does not receive an identity that would be gone at the next start.
    if (keychain_.add(service, account, *created, KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                      &code) != KeychainStatus::success)
      throwKeychain(code);
    privateKey = *created;
  } else if (read.status == KeychainStatus::failure || read.data.isEmpty()) {
    throwKeychain(read.code);
  } else {
    privateKey = read.data;
  }
  std::optional<MivoCompanionDeviceIdentity> identity = companionDeviceIdentityOf(privateKey);
  // A stored key that is no P-256 scalar is reported, never replaced.
  if (!identity) throw ServiceError("This computer's stored device key is not a valid P-256 key.");
  return *identity;
}

// The member names and the standard Base64 must match what decodeRecord reads. A 32-byte key takes
// 44 characters, and peerIdentity is left out when there is no peer.
QByteArray MivoCompanionKeyStore::encodePairingRecord(const QByteArray& keyData,
                                                      const std::optional<MivoCompanionPeerIdentity>& peer) {
  QJsonObject record{{QStringLiteral("keyData"), QString::fromLatin1(keyData.toBase64())}};
  if (peer) record.insert(QStringLiteral("peerIdentity"), peerJSON(*peer));
  return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// The key length is not checked here: keyData must be 32 bytes, or loadKeyMaterial will refuse the
// stored record with invalidPairingKey.
void MivoCompanionKeyStore::savePairingRecord(const QByteArray& keyData,
                                              const std::optional<MivoCompanionPeerIdentity>& peer,
                                              const QString& accountID) {
  const QString service = QString::fromLatin1(kPairingService);
  int code = 0;
  // Replaced in one step, so a failure keeps the earlier record.
  if (keychain_.addOrUpdate(service, accountID, encodePairingRecord(keyData, peer),
                            KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                            &code) != KeychainStatus::success)
    throwKeychain(code);
}

// Storing comes first, so a key is handed out only once it is in the keychain. Any earlier record
// of the account is overwritten, and its peer is forgotten with it.
MivoCompanionKeyMaterial MivoCompanionKeyStore::createKeyMaterial(const QString& accountID) {
  const QByteArray keyData = companionRandomBytes(32);
  savePairingRecord(keyData, std::nullopt, accountID);
  return companionKeyMaterialOf(keyData, std::nullopt);
}

std::optional<MivoCompanionKeyMaterial> MivoCompanionKeyStore::loadKeyMaterial(const QString& accountID) {
  const KeychainRead read =
      keychain_.read(QString::fromLatin1(kPairingService), accountID, KeychainKind::dataProtection);
  if (read.status == KeychainStatus::itemNotFound) return std::nullopt;
  if (read.status == KeychainStatus::failure) throwKeychain(read.code);
  // Items written before the record format hold the raw key.
  std::optional<PairingRecord> record = decodeRecord(read.data);
  if (!record) record = PairingRecord{read.data, std::nullopt};
  // This covers both forms. A damaged JSON record that fell through to the raw form is stopped
  // here too, since text holding a 32-byte key is longer than 32 bytes.
  if (record->keyData.size() != 32)
    throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::invalidPairingKey);
  return companionKeyMaterialOf(record->keyData, std::move(record->peer));
}

// Only the pairing service is touched, so the device identity, and with it the device ID, survives
// the deletion.
void MivoCompanionKeyStore::deletePairingRecord(const QString& accountID) {
  int code = 0;
  const KeychainStatus status =
      keychain_.remove(QString::fromLatin1(kPairingService), accountID, KeychainKind::dataProtection, &code);
  if (status == KeychainStatus::failure) throwKeychain(code);
}

}  // namespace mivo
