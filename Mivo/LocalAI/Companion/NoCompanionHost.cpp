#include "LocalAI/Companion/NoCompanionHost.hpp"

namespace mivo {

QCoro::Task<MivoCompanionPairingPayload> NoCompanionHost::createPairingPayload() {
  if (!signedIn_()) throw MivoCompanionHostError(MivoCompanionHostError::Case::notAuthenticated);
  throw ServiceError("Pairing an iPhone is not available in this version of Mivo.");
  co_return MivoCompanionPairingPayload{};
}

QCoro::Task<void> NoCompanionHost::revokePairing() {
  // Nothing is paired, so nothing is left to revoke.
  co_return;
}

}  // namespace mivo
