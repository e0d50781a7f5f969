// BookmarkSearch: a query flowing to the server's search, or to the cache's when the server
// cannot be reached, and back as saves. Owned by BookmarkService; it reaches no other part.
// Main thread; the cache's search runs on its own threads.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <vector>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Data/BookmarkSQLiteStore.hpp"

namespace mivo {

class BookmarkSearch : public AccountBoundPart {
  Q_OBJECT

 public:
  static constexpr int kSearchLimit = 20;

  BookmarkSearch(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache, QObject* parent = nullptr);

  // The server's matches; the cache's when the server gives no answer.
  QCoro::Task<std::vector<Bookmark>> searchBookmarks(QString query);
  // The cache's matches of `userID`'s saves; none for a blank query.
  QCoro::Task<std::vector<Bookmark>> searchCachedBookmarks(QString query, QString userID, int limit);

 private:
  BookmarkSQLiteStore& cache_;
};

}  // namespace mivo
