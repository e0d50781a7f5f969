// Which network addresses outside content may make the application reach: the one address rule
// of the application and the server (mivo_base/address_rule.hpp), read through Qt's types. An
// IPv4-mapped, NAT64 or 6to4 address is judged as the IPv4 host it reaches, and any "localhost"
// name is refused. Pure; any thread.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <optional>

namespace mivo {

bool isPublicAddress(const QHostAddress& address);
// The URL's host lower-cased without trailing dots; empty when it has none.
QString normalizedURLHost(const QUrl& url);
// The address a host text is, read as the system resolver reads it ("127.1", "2130706433" and
// "0177.0.0.1" are 127.0.0.1); none for a name.
std::optional<QHostAddress> hostLiteral(const QString& host);
// The host is empty, a "localhost" name, an address that is not public, or a number that is no
// address.
bool isRefusedHost(const QString& host);
// http or https, no user information, and a host that is not refused on its face (a name
// still needs its resolved addresses checked).
bool isFetchableURL(const QUrl& url);

}  // namespace mivo
