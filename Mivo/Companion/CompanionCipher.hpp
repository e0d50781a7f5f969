// MivoCompanionCipher: seals and opens the companion envelopes of one pairing with the core's
// companion cipher: with this computer's identity and a known phone, every sealed envelope is
// signed with the device key and only envelopes signed by the phone's key open. A core cipher
// that cannot be built leaves the object empty: sealing then fails and nothing opens. With a
// ledger, an envelope whose message id the ledger already holds (opened by an earlier cipher)
// is refused as replayed. Calls of one object are serialised by its mutex (the core's replay
// memory needs that); any thread.
#pragma once

#include <QByteArray>
#include <memory>
#include <mutex>
#include <optional>

#include "Companion/CompanionEnvelopeLedger.hpp"
#include "Companion/CompanionKeys.hpp"
#include "mivo_base/mutex.hpp"

namespace MivoCore {
class FfiCompanionCipher;
}

namespace mivo {

class MivoCompanionCipher {
 public:
  MivoCompanionCipher(const MivoCompanionKeyMaterial& material,
                      const std::optional<MivoCompanionDeviceIdentity>& identity,
                      std::shared_ptr<CompanionEnvelopeLedger> ledger = nullptr);
  ~MivoCompanionCipher();
  MivoCompanionCipher(const MivoCompanionCipher&) = delete;
  MivoCompanionCipher& operator=(const MivoCompanionCipher&) = delete;

  bool hasCoreCipher() const { return cipher_ != nullptr; }
  // Throws MivoCompanionCryptoError (encryptionFailed when empty).
  QByteArray seal(const QByteArray& payload, MivoCompanionRole sender);
  // Throws MivoCompanionCryptoError.
  QByteArray open(const QByteArray& envelope, MivoCompanionRole sender);

 private:
  mivo_base::Mutex mutex_;
  // Set once by the constructor; used under mutex_.
  std::unique_ptr<MivoCore::FfiCompanionCipher> cipher_ PT_GUARDED_BY(mutex_);
  std::shared_ptr<CompanionEnvelopeLedger> ledger_;
};

}  // namespace mivo
