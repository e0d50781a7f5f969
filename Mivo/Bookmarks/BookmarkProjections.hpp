// BookmarkProjections: the home's and the library's views of the saves that the server works
// out, each kept in the cache for a while: the daily discovery, the recent resources and a
// type's resources; and the saves related to one save, read from the published list.
//
// Owned by BookmarkService; it reads the list. Main thread; the cache's work runs on its own
// threads.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/ResourceItem.hpp"
#include "Data/BookmarkSQLiteStore.hpp"

namespace mivo {

class BookmarkProjections : public AccountBoundPart {
  Q_OBJECT

 public:
  // How long a cached projection is shown without asking the server.
  static constexpr double kHomeProjectionCacheTTL = 600;

  BookmarkProjections(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache, const BookmarkList& list,
                      QObject* parent = nullptr);

  // The ids of related saves; entries without an id are left out.
  QStringList relatedBookmarks(const QString& id) const;
  QCoro::Task<std::optional<DailyDiscovery>> fetchDailyDiscovery(bool forceRefresh);
  QCoro::Task<std::vector<ResourceItem>> fetchRecentResources(int limit, bool forceRefresh);
  QCoro::Task<std::vector<ResourceItem>> fetchResources(QString type, std::optional<QStringList> backendTypes,
                                                        int limit);

 private:
  BookmarkSQLiteStore& cache_;
  const BookmarkList& list_;
};

}  // namespace mivo
