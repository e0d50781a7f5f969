// Which network addresses outside content may make the application reach: only public ones.
// Loopback, link-local, unspecified, private, shared, multicast and reserved addresses are
// refused, also in their IPv4-mapped IPv6 form, and so is any "localhost" name. Pure; any thread.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace mivo {

bool isPublicAddress(const QHostAddress& address);
// The URL's host lower-cased without trailing dots; empty when it has none.
QString normalizedURLHost(const QUrl& url);
// The host is a "localhost" name, or an address (in any form QUrl reads) that is not public.
bool isRefusedHost(const QString& host);
// http or https, no user information, and a host that is not refused on its face (a name
// still needs its resolved addresses checked).
bool isFetchableURL(const QUrl& url);

}  // namespace mivo
