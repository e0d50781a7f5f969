/*
 * Carries Qt's addresses and URLs over to the shared address rule and back, so that the verdicts
 * come from that one rule. A URL goes through isFetchableURL, which normalizes the host and asks
 * isRefusedHost; an address already resolved goes to isPublicAddress.
 */
#include "Enrichment/PublicAddress.hpp"

#include <cstring>

#include "mivo_base/address_rule.hpp"

namespace mivo {

namespace {

namespace rule = mivo_base::address;

// Whatever is not IPv4 is read as IPv6 here, so isPublicAddress rules out null and other protocols
// before it calls this.
rule::Address ruleAddress(const QHostAddress& address) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 v4 = address.toIPv4Address();
    return rule::Address::v4(static_cast<std::uint8_t>(v4 >> 24), static_cast<std::uint8_t>(v4 >> 16),
                             static_cast<std::uint8_t>(v4 >> 8), static_cast<std::uint8_t>(v4));
  }
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), v6.c, 16);
  return rule::Address::v6_from(bytes);
}

QHostAddress qtAddress(const rule::Address& address) {
  if (!address.v6) {
    const auto& b = address.bytes;
    // The first byte is the highest: 127, 0, 0, 1 becomes 0x7F000001, the number QHostAddress
    // takes for 127.0.0.1.
    return QHostAddress((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
  }
  Q_IPV6ADDR v6;
  std::memcpy(v6.c, address.bytes.data(), 16);
  return QHostAddress(v6);
}

}  // namespace

bool isPublicAddress(const QHostAddress& address) {
  const auto protocol = address.protocol();
  if (address.isNull() ||
      (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol))
    return false;
  return rule::is_public(ruleAddress(address));
}

QString normalizedURLHost(const QUrl& url) {
  // Case and trailing dots go, so that "LocalHost." is judged as "localhost".
  QString host = url.host(QUrl::FullyDecoded).toLower();
  while (host.endsWith(QLatin1Char('.'))) host.chop(1);
  return host;
}

std::optional<QHostAddress> hostLiteral(const QString& host) {
  const auto literal = rule::parse_literal(host.toStdString());
  if (!literal) return std::nullopt;
  return qtAddress(*literal);
}

bool isRefusedHost(const QString& host) {
  return rule::judge_host(host.toStdString()) == rule::HostVerdict::refused;
}

bool isFetchableURL(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  if (!url.userInfo().isEmpty()) return false;
  return !isRefusedHost(normalizedURLHost(url));
}

}  // namespace mivo
