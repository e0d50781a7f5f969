// What the pairing settings read of and ask of the phone companion host: the connection's state,
// whether a pairing key and a verified phone identity are stored, the host's word on the current
// pairing step, a new enrolment for the phone to scan, and revoking the paired phone. The
// enrolment record, its failures and the host's change signal. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include "Data/ServiceError.hpp"
#include "LocalAI/Companion/CompanionRecords.hpp"

namespace mivo {

// The enrolment the phone scans.
struct MivoCompanionPairingPayload {
  int v = 1;
  QString enrollmentID;
  QString secret;
  QString pairingKey;
  QString pairID;
  qint64 expiresAtMillis = 0;
  MivoCompanionPeerIdentity mac;  // this computer
  bool operator==(const MivoCompanionPairingPayload&) const = default;
};

class MivoCompanionHostError : public ServiceError {
 public:
  enum class Case { peerDisconnected, notAuthenticated, enrollmentRejected };
  explicit MivoCompanionHostError(Case c);
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

class CompanionPairingHost : public QObject {
  Q_OBJECT
 public:
  enum class RemoteState { failed, stopped, needsPairing, connecting, waitingForPeer, connected };
  using QObject::QObject;

  virtual RemoteState remoteState() const = 0;
  // The failure's message while the state is `failed`.
  virtual QString remoteFailure() const = 0;
  virtual bool hasPairingKey() const = 0;
  virtual bool hasVerifiedDevicePairing() const = 0;
  virtual QString pairingStatus() const = 0;
  // Registers this computer's device identity and a new enrolment for the signed-in account;
  // throws MivoCompanionHostError notAuthenticated when nobody is signed in, other failures with
  // their own descriptions.
  virtual QCoro::Task<MivoCompanionPairingPayload> createPairingPayload() = 0;
  // Revokes the paired phone's identity, forgets the pairing and closes its connections.
  virtual QCoro::Task<void> revokePairing() = 0;

 Q_SIGNALS:
  // Any of the values above changed.
  void changed();
};

}  // namespace mivo
