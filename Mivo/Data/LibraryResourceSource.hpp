// What the library data API asks of the bookmark service and of the artwork lookup: the
// resource items of one folder, the recent resource items, and artwork for a list of items.
// Implemented by their owners; called on the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <vector>

#include "Data/OutsideWaits.hpp"
#include "Data/V2LibraryRecords.hpp"

namespace mivo {

class LibraryResourceSource {
 public:
  virtual ~LibraryResourceSource() = default;
  // Both may throw; the library data API logs the failure and counts it as an empty list.
  virtual QCoro::Task<std::vector<V2LibraryResourceItem>> fetchResources(QString type,
                                                                         QStringList backendTypes,
                                                                         int limit) = 0;
  virtual QCoro::Task<std::vector<V2LibraryResourceItem>> fetchRecentResources(int limit,
                                                                               bool forceRefresh) = 0;
  // The same items in the same order, with artwork filled in where a lookup found one; at most
  // `maxConcurrent` item lookups run at once. Throws ServiceClosed when `callerWaits` (the
  // caller's owner's) or the lookups' owner end first.
  virtual QCoro::Task<std::vector<V2LibraryResourceItem>> resolveArtwork(
      std::vector<V2LibraryResourceItem> items, int maxConcurrent, OutsideWaits::Ref callerWaits) = 0;
};

}  // namespace mivo
