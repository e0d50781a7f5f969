/*
 * Converts between Qt types and the core cipher's byte and string types, and maps the core's
 * errors to MivoCompanionCryptoError. The constructor builds the core cipher once; seal and open
 * then share it under one mutex. Opening has a second stage, in which the ledger must admit the
 * envelope before its payload is returned.
 */
#include "Companion/CompanionCipher.hpp"

#include <QDateTime>

#include "Companion/CompanionRules.hpp"
#include "Data/CoreBytes.hpp"
#include "MivoCore/CompanionCipher.hpp"
#include "MivoCore/Records.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

MivoCompanionCipher::MivoCompanionCipher(const MivoCompanionKeyMaterial& material,
                                         const std::optional<MivoCompanionDeviceIdentity>& identity,
                                         std::shared_ptr<CompanionEnvelopeLedger> ledger)
    : ledger_(std::move(ledger)) {
  std::optional<std::string> identityID;
  std::optional<MivoCore::Bytes> identityKey;
  if (identity) {
    identityID = identity->deviceID.toStdString();
    identityKey = coreBytes(identity->privateKeyData);
  }
  std::optional<std::string> peerID;
  std::optional<MivoCore::Bytes> peerKey;
  if (material.peerIdentity) {
    peerID = material.peerIdentity->deviceID.toStdString();
    // A public key that does not decode leaves peerKey empty while peerID stays set.
    if (const auto key = fromBase64URLUnpadded(material.peerIdentity->publicKey)) peerKey = coreBytes(*key);
  }
  try {
    // A refusal does not leave the constructor; callers can ask hasCoreCipher, or meet the error
    // at the first seal or open.
    cipher_ = std::make_unique<MivoCore::FfiCompanionCipher>(
        coreBytes(material.keyData), material.pairID.toStdString(), identityID, identityKey, peerID, peerKey);
  } catch (const std::exception&) {
    cipher_.reset();  // refused by the core: nothing seals or opens
  }
}

// Defined here because the unique_ptr needs the complete core type to delete it, and the header
// only declares that type.
MivoCompanionCipher::~MivoCompanionCipher() = default;

QByteArray MivoCompanionCipher::seal(const QByteArray& payload, MivoCompanionRole sender) {
  const mivo_base::MutexLock lock(mutex_);
  if (!cipher_) throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::encryptionFailed);
  try {
    return qtBytes(cipher_->seal(coreBytes(payload), companionRoleRawValue(sender).toStdString()));
  } catch (const MivoCore::CompanionCryptoError&) {
    // Takes no argument and works on the exception being handled, so it must be called inside the
    // catch block. Other exception types pass through unmapped.
    rethrowMappedCompanionCryptoError();
  }
}

QByteArray MivoCompanionCipher::open(const QByteArray& envelope, MivoCompanionRole sender) {
  const mivo_base::MutexLock lock(mutex_);
  if (!cipher_) throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::invalidEnvelope);
  QByteArray payload;
  try {
    payload = qtBytes(cipher_->open(coreBytes(envelope), companionRoleRawValue(sender).toStdString()));
  } catch (const MivoCore::CompanionCryptoError&) {
    rethrowMappedCompanionCryptoError();
  }
  // Runs after the core has opened the envelope, so one that fails to open never records its id.
  // Any refusal by the ledger, including a send time outside the window, is reported as
  // replayedEnvelope.
  if (ledger_ && !ledger_->admit(envelope, QDateTime::currentMSecsSinceEpoch()))
    throw MivoCompanionCryptoError(MivoCompanionCryptoError::Case::replayedEnvelope);
  return payload;
}

}  // namespace mivo
