// BookmarkQueuedDeletes: the saves whose delete waits in the offline outbox. They are kept in
// the cache (they outlive the process) and hidden from the published list until the outbox is
// empty; the feed sends the outbox before it reads the list again, the writes add to them.
//
// Owned by BookmarkService, below the feed and the writes; it reaches only the list. Main
// thread; cache and outbox work runs on the request client's pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Data/BookmarkSQLiteStore.hpp"

namespace mivo {

class BookmarkQueuedDeletes : public AccountBoundPart {
  Q_OBJECT

 public:
  BookmarkQueuedDeletes(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache, BookmarkList& list,
                        QObject* parent = nullptr);

  // Sends the outbox (it never throws); forgets the hidden deletes once it is empty.
  QCoro::Task<void> drain(QString userID);
  // The queued deletes kept in the cache joined into the hidden ones, once per account.
  QCoro::Task<void> load(QString userID);
  QCoro::Task<void> remember(QString id, QString userID);
  // Forgets whose stored set was read (the list's hidden saves go with its reset).
  void reset() { owner_.reset(); }

 private:
  QCoro::Task<void> forget(QString userID);

  BookmarkSQLiteStore& cache_;
  BookmarkList& list_;
  std::optional<QString> owner_;  // the account whose stored set was read
};

}  // namespace mivo
