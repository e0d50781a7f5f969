// BookmarkWriteBehind: saves of the published list written through to the cache while the
// caller goes on (the next page is fetched, the next batch is sent). Each write waits for the
// one still running first, so writes keep their order and only one runs at a time; saves go to
// the cache in parts, so a large write never holds the encoded form of many saves at once.
//
// Owned by BookmarkService, below the feed and the writes. Main thread; the cache's work runs on
// its own threads.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Data/BookmarkSQLiteStore.hpp"

namespace mivo {

class BookmarkWriteBehind : public QObject {
  Q_OBJECT

 public:
  explicit BookmarkWriteBehind(BookmarkSQLiteStore& cache, QObject* parent = nullptr);

  // Starts writing `saves` once the write still running ended; returns when it started.
  QCoro::Task<void> write(std::vector<Bookmark> saves, QString userID);
  // Waits for the write still running.
  QCoro::Task<void> finish();
  // Writes `saves` now, in parts; a failure is logged, not thrown.
  QCoro::Task<void> merge(std::vector<Bookmark> saves, QString userID);
  // Writes `saves` in parts; a failure is thrown.
  static QCoro::Task<void> mergeInParts(BookmarkSQLiteStore& cache, std::vector<Bookmark> saves,
                                        QString owner);

 private:
  BookmarkSQLiteStore& cache_;
  std::optional<QCoro::Task<void>> running_;  // the cache write of write(), while it runs
};

}  // namespace mivo
