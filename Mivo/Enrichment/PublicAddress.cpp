#include "Enrichment/PublicAddress.hpp"

namespace mivo {

namespace {

bool inRange(const QHostAddress& address, const char* network, int prefix) {
  return address.isInSubnet(QHostAddress(QString::fromLatin1(network)), prefix);
}

}  // namespace

bool isPublicAddress(const QHostAddress& given) {
  if (given.isNull()) return false;
  QHostAddress address = given;
  bool mapped = false;
  const quint32 v4 = given.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);
  if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() || address.isBroadcast() ||
      address.isSiteLocal() || address.isUniqueLocalUnicast())
    return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    for (const auto& [network, prefix] : {std::pair{"0.0.0.0", 8},
                                          {"10.0.0.0", 8},
                                          {"100.64.0.0", 10},
                                          {"127.0.0.0", 8},
                                          {"169.254.0.0", 16},
                                          {"172.16.0.0", 12},
                                          {"192.0.0.0", 24},
                                          {"192.168.0.0", 16},
                                          {"198.18.0.0", 15},
                                          {"240.0.0.0", 4}})
      if (inRange(address, network, prefix)) return false;
    return true;
  }
  if (address == QHostAddress(QHostAddress::AnyIPv6)) return false;
  // 6to4 (2002:a.b.c.d::/48) reaches the IPv4 host it embeds.
  if (inRange(address, "2002::", 16)) {
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return isPublicAddress(QHostAddress((quint32(bytes[2]) << 24) | (quint32(bytes[3]) << 16) |
                                        (quint32(bytes[4]) << 8) | quint32(bytes[5])));
  }
  for (const auto& [network, prefix] : {std::pair{"::", 96},
                                        {"64:ff9b::", 96},
                                        {"64:ff9b:1::", 48},
                                        {"100::", 64},
                                        {"2001:db8::", 32},
                                        {"fc00::", 7},
                                        {"fe80::", 10}})
    if (inRange(address, network, prefix)) return false;
  return true;
}

QString normalizedURLHost(const QUrl& url) {
  QString host = url.host(QUrl::FullyDecoded).toLower();
  while (host.endsWith(QLatin1Char('.'))) host.chop(1);
  return host;
}

bool isRefusedHost(const QString& hostText) {
  QString host = hostText.toLower();
  while (host.endsWith(QLatin1Char('.'))) host.chop(1);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
    host = host.mid(1, host.size() - 2);
  if (host.isEmpty()) return true;
  if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
  // QUrl reads the decimal, octal and hexadecimal IPv4 forms into dotted quads.
  const QUrl probe(QStringLiteral("http://") +
                   (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
                   QLatin1Char('/'));
  const QString canonical = probe.isValid() ? probe.host() : host;
  QHostAddress address;
  if (address.setAddress(canonical)) return !isPublicAddress(address);
  return false;
}

bool isFetchableURL(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  if (!url.userInfo().isEmpty()) return false;
  return !isRefusedHost(normalizedURLHost(url));
}

}  // namespace mivo
