// What a phone needs to pair with this computer's server: the hosts it may try, the pairing code the
// server issued, the payload of the supervisor's ready line, and the QR text built from them.
// Plain values and pure functions; any thread.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace mivo {

// A host (name or address, possibly with ":" and a port) and how it is secured:
// "pinned", "provider" or "none".
struct SelfHostRemoteHost {
  QString host;
  QString tls;
  bool operator==(const SelfHostRemoteHost&) const = default;
};

struct SelfHostRelayDescriptor {
  QString url;
  QString relayId;
  bool operator==(const SelfHostRelayDescriptor&) const = default;
};

struct SelfHostPairingCode {
  QString code;
  QDateTime expiresAt;
  QList<SelfHostRemoteHost> hosts;
  std::optional<QString> fingerprint;
  std::optional<SelfHostRelayDescriptor> relay;
  bool operator==(const SelfHostPairingCode&) const = default;

  // The compact JSON of the QR code; none when the code or the host list is empty.
  std::optional<QString> pairingQRPayload(const QString& name,
                                          const QList<SelfHostRemoteHost>& remoteHosts) const;
};

// The running server as a phone sees it (from the last ready line).
struct SelfHostPairingPayload {
  QString name;
  std::optional<QString> lanHost;
  int port = 0;
  std::optional<QString> fingerprint;
  QList<SelfHostRemoteHost> hosts;
  bool operator==(const SelfHostPairingPayload&) const = default;
};

// What the payload is built from besides the ready line: this machine's addresses and name.
struct SelfHostLocalNames {
  std::optional<QString> lanAddress;     // primary IPv4 address
  std::optional<QString> localHostName;  // "<name>.local"
  std::optional<QString> computerName;   // the machine's display name
};

bool isLoopbackHost(const QString& host);
// "Local network" or "Other address".
QString hostKindLabel(const QString& host);
// The "hosts" member of a ready line: trimmed, non-empty, non-loopback hosts; "tls" defaults to "pinned".
QList<SelfHostRemoteHost> parseReadyHosts(const QJsonValue& value);
SelfHostPairingPayload makePairingPayload(int port, const std::optional<QString>& fingerprint,
                                          const QList<SelfHostRemoteHost>& parsedHosts,
                                          const SelfHostLocalNames& names);
// The hosts offered in the QR code: the LAN address first, then the code's pinned,
// non-loopback hosts without case-insensitive duplicates.
QList<SelfHostRemoteHost> pairingQRHosts(const std::optional<SelfHostPairingPayload>& payload,
                                         const SelfHostPairingCode& code);
// A JSON string literal with standard escaping, quotes included.
QString jsonStringLiteral(const QString& text);

}  // namespace mivo
