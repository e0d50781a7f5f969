// BookmarkWriteBehind: saves of the published list written through to the cache while the
// caller goes on (the next page is fetched, the next batch is sent). Writes are handed to one
// chain on the pool: they reach the cache in the order given, in parts of the same size (the
// short rest of one write goes with the writes after it when they wait), so a large write never
// holds the encoded form of many saves at once and small ones share a commit. A write once given
// is written whatever happens to its giver: the chain runs on the pool, which the application's
// end waits for. A part that fails is logged; the ones after it still go.
//
// Owned by BookmarkService, below the feed and the writes. Main thread; the chain runs on the
// cache's pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/SharedRun.hpp"

namespace mivo {

class BookmarkWriteBehind : public QObject {
  Q_OBJECT

 public:
  // At most about this many saves wait for the chain: a write given beyond them returns once the
  // chain has taken enough of them that no more wait, so a cache slower than the pages never piles
  // them up, and the giver goes on while the chain writes the rest.
  static constexpr std::size_t kMaxWaitingSaves = 5000;
  // Saves go to the cache at most this many at a time: each part's encoded rows (held several
  // times over on their way through the core, a few megabytes) are let go before the next is
  // encoded, so a large write (the rest of a refresh, a late page) never holds the encoded form of
  // many saves at once. Each part is one transaction of the cache: fewer parts commit (and flush
  // the full-text index) fewer times.
  static constexpr std::size_t kPartSaves = 1000;

  explicit BookmarkWriteBehind(BookmarkSQLiteStore& cache, QObject* parent = nullptr);
  ~BookmarkWriteBehind() override;

  // Hands `saves` to the chain, behind every write given before; returns at once (see
  // kMaxWaitingSaves).
  QCoro::Task<void> write(std::vector<Bookmark> saves, QString userID);
  // Waits until every write given so far is in the cache (or failed).
  QCoro::Task<void> finish();
  // Writes `saves` now, in parts; a failure is logged, not thrown.
  QCoro::Task<void> merge(std::vector<Bookmark> saves, QString userID);
  // Writes `saves` in parts (each a copy of its rows); a failure is thrown.
  static QCoro::Task<void> mergeInParts(BookmarkSQLiteStore& cache, BookmarkRows saves, QString owner);

 private:
  struct Chain;
  using DrainRun = SharedRun<bool>;

  bool isDraining() const;
  // Returns once at most `saves` wait for the chain (or it is idle).
  QCoro::Task<void> untilWaitingAtMost(std::size_t saves);

 Q_SIGNALS:
  // The chain took a write: fewer saves wait. Emitted on the main thread.
  void waitingEased();

 private:
  BookmarkSQLiteStore& cache_;
  std::shared_ptr<Chain> chain_;
  std::shared_ptr<DrainRun> drain_;  // the chain's run on the pool, while it drains
};

}  // namespace mivo
