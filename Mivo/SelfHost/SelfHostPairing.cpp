/*
 * Builds what a phone or other device needs to pair with the server: the list of reachable hosts
 * and the JSON text for the QR code. Hosts reported by the server pass through `parseReadyHosts`,
 * and `makePairingPayload` completes them with the computer's own address and name.
 * `pairingQRHosts` then merges that payload's LAN address with the hosts of a pairing code, and
 * `pairingQRPayload` writes the result out. The functions keep no state between calls, and
 * loopback hosts are filtered from both incoming lists because another device cannot reach them.
 */
#include "SelfHost/SelfHostPairing.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace mivo {
namespace {

QString firstHostPiece(const QString& host) {
  const QStringList pieces = host.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return pieces.isEmpty() ? host : pieces.first();
}

// True for empty text; the caller splits with empty parts skipped, so it passes none.
bool isAllDigits(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

}  // namespace

QString jsonStringLiteral(const QString& text) {
  // A one-element array gives the writer's own escaping; strip the brackets.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

bool isLoopbackHost(const QString& host) {
  const QString lower = host.toLower();
  const QString piece = firstHostPiece(lower);
  static const QSet<QString> kLoopback = {QStringLiteral("localhost"), QStringLiteral("0.0.0.0"),
                                          QStringLiteral("::1"), QStringLiteral("[::1]")};
  return kLoopback.contains(lower) || kLoopback.contains(piece) || piece.startsWith(QLatin1String("127."));
}

QString hostKindLabel(const QString& host) {
  const QString piece = firstHostPiece(host);
  const QStringList octets = piece.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  bool numeric = octets.size() == 4;
  for (const QString& octet : octets) numeric = numeric && isAllDigits(octet);
  if (numeric || piece.endsWith(QLatin1String(".local"))) return QStringLiteral("Local network");
  return QStringLiteral("Other address");
}

QList<SelfHostRemoteHost> parseReadyHosts(const QJsonValue& value) {
  QList<SelfHostRemoteHost> hosts;
  if (!value.isArray()) return hosts;
  const QJsonArray array = value.toArray();
  // Checked in a pass of its own, so a single entry that is not an object empties the whole
  // result. An object without a usable host is merely skipped in the second pass.
  for (const QJsonValue item : array) {
    if (!item.isObject()) return {};
  }
  for (const QJsonValue item : array) {
    const QJsonObject object = item.toObject();
    if (!object.value(QLatin1String("host")).isString()) continue;
    const QString host = object.value(QLatin1String("host")).toString().trimmed();
    if (host.isEmpty() || isLoopbackHost(host)) continue;
    const QJsonValue tls = object.value(QLatin1String("tls"));
    // A missing or non-text "tls" is taken as "pinned", which `pairingQRHosts` requires of the
    // hosts it accepts from a code.
    hosts.append({host, tls.isString() ? tls.toString() : QStringLiteral("pinned")});
  }
  return hosts;
}

SelfHostPairingPayload makePairingPayload(int port, const std::optional<QString>& fingerprint,
                                          const QList<SelfHostRemoteHost>& parsedHosts,
                                          const SelfHostLocalNames& names) {
  const QString tls = fingerprint ? QStringLiteral("pinned") : QStringLiteral("none");
  QList<SelfHostRemoteHost> hosts = parsedHosts;
  // The LAN address is only a stand-by for an empty host list, whereas the local name below is
  // added to any list that lacks it.
  if (hosts.isEmpty() && names.lanAddress) {
    hosts.append({*names.lanAddress + QLatin1Char(':') + QString::number(port), tls});
  }
  if (names.localHostName) {
    const QString candidate = *names.localHostName + QLatin1Char(':') + QString::number(port);
    // Host names ignore case, so "MyPC.local:8443" already in the list keeps "mypc.local:8443"
    // from being added.
    const bool present = std::any_of(hosts.cbegin(), hosts.cend(), [&](const SelfHostRemoteHost& h) {
      return h.host.compare(candidate, Qt::CaseInsensitive) == 0;
    });
    if (!present) hosts.append({candidate, tls});
  }
  const QString name =
      names.computerName && !names.computerName->isEmpty() ? *names.computerName : QStringLiteral("Computer");
  return {name, names.lanAddress, port, fingerprint, hosts};
}

// Puts the LAN address first, then the code's hosts in their own order. Lower-cased keys in `seen`
// drop repeats, including a repeat of the LAN address itself.
QList<SelfHostRemoteHost> pairingQRHosts(const std::optional<SelfHostPairingPayload>& payload,
                                         const SelfHostPairingCode& code) {
  QList<SelfHostRemoteHost> hosts;
  QSet<QString> seen;
  if (payload && payload->lanHost) {
    const QString host = *payload->lanHost + QLatin1Char(':') + QString::number(payload->port);
    hosts.append({host, payload->fingerprint ? QStringLiteral("pinned") : QStringLiteral("none")});
    seen.insert(host.toLower());
  }
  for (const SelfHostRemoteHost& host : code.hosts) {
    // Hosts from the code must be pinned; the LAN entry above may also be "none", when there is no
    // fingerprint.
    if (isLoopbackHost(host.host) || host.tls.toLower() != QLatin1String("pinned")) continue;
    const QString key = host.host.toLower();
    if (seen.contains(key)) continue;
    hosts.append(host);
    seen.insert(key);
  }
  return hosts;
}

std::optional<QString> SelfHostPairingCode::pairingQRPayload(
    const QString& name, const QList<SelfHostRemoteHost>& remoteHosts) const {
  // Without a code or a host there is nothing to connect with, so no payload is made.
  if (code.isEmpty() || remoteHosts.isEmpty()) return std::nullopt;
  // Written by hand: the member order is part of the format.
  QString out = QStringLiteral("{\"v\":2,\"name\":") + jsonStringLiteral(name) +
                QStringLiteral(",\"code\":") + jsonStringLiteral(code) + QStringLiteral(",\"hosts\":[");
  for (qsizetype i = 0; i < remoteHosts.size(); ++i) {
    if (i > 0) out += QLatin1Char(',');
    out += QStringLiteral("{\"host\":") + jsonStringLiteral(remoteHosts[i].host) +
           QStringLiteral(",\"tls\":") + jsonStringLiteral(remoteHosts[i].tls) + QLatin1Char('}');
  }
  out += QLatin1Char(']');
  if (fingerprint && !fingerprint->isEmpty())
    out += QStringLiteral(",\"fp\":") + jsonStringLiteral(*fingerprint);
  if (relay) {
    out += QStringLiteral(",\"relay\":{\"url\":") + jsonStringLiteral(relay->url) +
           QStringLiteral(",\"relayId\":") + jsonStringLiteral(relay->relayId) + QLatin1Char('}');
  }
  out += QLatin1Char('}');
  return out;
}

}  // namespace mivo
