// LocalPeerTransport: encrypted sessions with nearby devices on the same network, for the
// companion's local road to the phone. The owner advertises a service with discovery info
// that names no account and changes with every advertising start; a device that asks to join
// is admitted only after it answers a fresh nonce with a proof made from the pairing key (the
// owner checks the proof and calls `admit`). Admitted peers exchange data reliably; a peer
// that leaves is reported by name. Main thread; signals are delivered on the main thread.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace mivo {

class LocalPeerTransport : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // False where the platform has no local peer sessions: nothing advertises or connects.
  virtual bool isAvailable() const = 0;
  virtual void startAdvertising(const QString& serviceType, const QMap<QString, QString>& discoveryInfo) = 0;
  virtual void stopAdvertising() = 0;
  // Sends the challenge nonce to a device that asked to join.
  virtual void challenge(const QString& peer, const QByteArray& nonce) = 0;
  // Lets the device join (after a valid proof) or turns it away.
  virtual void admit(const QString& peer, bool accepted) = 0;
  virtual QStringList connectedPeers() const = 0;
  // False when the peer is not connected or the send failed.
  virtual bool send(const QString& peer, const QByteArray& data) = 0;
  virtual void disconnectAll() = 0;

 Q_SIGNALS:
  void joinRequested(const QString& peer);
  void challengeAnswered(const QString& peer, const QByteArray& proof);
  void dataReceived(const QString& peer, const QByteArray& data);
  void peerLeft(const QString& peer);
  void advertisingFailed(const QString& message);
};

// This platform has no local peer sessions: the relay is the only road to the phone.
class UnavailableLocalPeerTransport final : public LocalPeerTransport {
 public:
  using LocalPeerTransport::LocalPeerTransport;
  bool isAvailable() const override { return false; }
  void startAdvertising(const QString&, const QMap<QString, QString>&) override {}
  void stopAdvertising() override {}
  void challenge(const QString&, const QByteArray&) override {}
  void admit(const QString&, bool) override {}
  QStringList connectedPeers() const override { return {}; }
  bool send(const QString&, const QByteArray&) override { return false; }
  void disconnectAll() override {}
};

}  // namespace mivo
