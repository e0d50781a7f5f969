// FakeLocalPeerTransport: an in-process local peer transport for the companion tests, where the
// test plays the nearby devices. Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <utility>

#include "Companion/LocalPeerTransport.hpp"

namespace mivo {

// Keeps what the code under test asks of the transport and turns the test's calls into the signals
// nearby devices would cause. The usual path is ask, challenge, answer, then admit, though no step
// checks that the one before it happened. Only admit with true puts a peer into `connected`, the
// set that send, connectedPeers, leave and disconnectAll go by.
class FakeLocalPeerTransport final : public LocalPeerTransport {
 public:
  using LocalPeerTransport::LocalPeerTransport;
  bool isAvailable() const override { return true; }
  void startAdvertising(const QString& serviceType, const QMap<QString, QString>& discoveryInfo) override {
    advertising = true;
    advertisedType = serviceType;
    advertisedInfo = discoveryInfo;
    ++advertisingStarts;
  }
  void stopAdvertising() override { advertising = false; }
  void challenge(const QString& peer, const QByteArray& nonce) override { challenges[peer] = nonce; }
  void admit(const QString& peer, bool accepted) override {
    admissions[peer] = accepted;
    if (accepted) connected.insert(peer);
  }
  QStringList connectedPeers() const override { return QStringList(connected.begin(), connected.end()); }
  bool send(const QString& peer, const QByteArray& data) override {
    // A frame for a peer that is not connected is not kept either, so `sent` holds only frames
    // whose send returned true.
    if (!connected.contains(peer)) return false;
    sent[peer].append(data);
    return true;
  }
  void disconnectAll() override {
    // Emptied before the first signal, so a slot that asks for connectedPeers finds none, and one
    // that calls leave causes no second peerLeft.
    const std::set<QString> leaving = std::exchange(connected, {});
    for (const QString& peer : leaving) Q_EMIT peerLeft(peer);
  }

  // The test's side.
  void ask(const QString& peer) { Q_EMIT joinRequested(peer); }
  void answer(const QString& peer, const QByteArray& proof) { Q_EMIT challengeAnswered(peer, proof); }
  void deliver(const QString& peer, const QByteArray& data) { Q_EMIT dataReceived(peer, data); }
  void leave(const QString& peer) {
    if (connected.erase(peer) > 0) Q_EMIT peerLeft(peer);
  }

  bool advertising = false;
  int advertisingStarts = 0;
  QString advertisedType;
  QMap<QString, QString> advertisedInfo;
  std::map<QString, QByteArray> challenges;
  std::map<QString, bool> admissions;
  std::set<QString> connected;
  std::map<QString, QList<QByteArray>> sent;
};

}  // namespace mivo
