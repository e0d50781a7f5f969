// NoCompanionHost: the pairing side of the companion host on a build that has no host yet: the
// connection is off, nothing is paired, and an enrolment is refused (nobody signed in: the
// host's own "Sign in" failure; signed in: a failure that says pairing is not available). Main
// thread.
#pragma once

#include <functional>

#include "LocalAI/Companion/CompanionPairingHost.hpp"

namespace mivo {

class NoCompanionHost final : public CompanionPairingHost {
 public:
  explicit NoCompanionHost(std::function<bool()> signedIn, QObject* parent = nullptr)
      : CompanionPairingHost(parent), signedIn_(std::move(signedIn)) {}

  RemoteState remoteState() const override { return RemoteState::stopped; }
  QString remoteFailure() const override { return {}; }
  bool hasPairingKey() const override { return false; }
  bool hasVerifiedDevicePairing() const override { return false; }
  QString pairingStatus() const override { return {}; }
  QCoro::Task<MivoCompanionPairingPayload> createPairingPayload() override;
  QCoro::Task<void> revokePairing() override;

 private:
  std::function<bool()> signedIn_;
};

}  // namespace mivo
