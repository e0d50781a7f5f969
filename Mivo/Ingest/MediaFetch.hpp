// Fetching one photo or slide named by a third-party answer into a file: https only, on a public
// host, every redirect checked again, each hop's name resolved and every address it resolves to
// checked by the one address rule before the connection goes to a checked address, the body
// streamed to the file with the size cap enforced while reading (a partial file is removed).
// Main thread (the network manager's).
#pragma once

#include <qcoro/qcorotask.h>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "Enrichment/CheckedWebFetch.hpp"

namespace mivo {

struct MediaFetchPolicy {
  // Whether a request may go to `url`; by default https to a host that passes `publicHost`.
  std::function<bool(const QUrl&)> allowed;
  // How a hop's host is resolved and which of its addresses may be reached: the system resolver
  // and public addresses unless a test gives others.
  CheckedWebFetch::Resolver resolve;
  CheckedWebFetch::AddressPolicy addressAllowed;
  // The owner's waits: their end ends a lookup or a read under way, which then gives none.
  OutsideWaits::Ref waits;
  qint64 maxBytes = 524'288'000;
  int maxRedirects = 5;
  int timeoutMs = 60'000;
};

bool isPublicHttpsURL(const QUrl& url);
MediaFetchPolicy defaultMediaFetchPolicy();

// The number of bytes written to `path`; none when the address is refused, the answer is not
// 200, the body is empty or over the cap, or the file cannot be written.
QCoro::Task<std::optional<qint64>> fetchMediaToFile(QNetworkAccessManager& network, QUrl url, QString path,
                                                    MediaFetchPolicy policy);

}  // namespace mivo
