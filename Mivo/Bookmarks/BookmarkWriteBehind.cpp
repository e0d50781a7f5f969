#include "Bookmarks/BookmarkWriteBehind.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

// Saves go to the cache at most this many at a time: each part's encoded rows (held several times
// over on their way through the core) are let go before the next is encoded, so a large write
// (the rest of a refresh, a late page) never holds the encoded form of many saves at once.
constexpr std::size_t kCacheWritePart = 200;

struct WaitingWrite {
  std::vector<Bookmark> saves;
  QString owner;
};

}  // namespace

// The writes given and not yet taken by the pool's run, shared by the main thread (which gives
// them) and the run (which writes them); the run holds it, so it writes on after the
// write-behind is gone.
struct BookmarkWriteBehind::Chain {
  using Merge = std::function<void(const std::vector<Bookmark>&, const QString&)>;
  explicit Chain(Merge write) : merge(std::move(write)) {}

  // Writes every waiting write, in order, until none waits; then marks the chain idle.
  void drain() {
    for (;;) {
      WaitingWrite next;
      {
        const mivo_base::MutexLock hold(lock);
        if (waiting.empty()) {
          draining = false;
          return;
        }
        next = std::move(waiting.front());
        waiting.pop_front();
        waitingSaves -= next.saves.size();
      }
      writeInParts(std::move(next));
    }
  }

  void writeInParts(WaitingWrite write) const {
    try {
      for (std::size_t from = 0; from < write.saves.size(); from += kCacheWritePart) {
        const auto begin = write.saves.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = write.saves.begin() +
                         static_cast<std::ptrdiff_t>(std::min(write.saves.size(), from + kCacheWritePart));
        const std::vector<Bookmark> part(std::make_move_iterator(begin), std::make_move_iterator(end));
        merge(part, write.owner);
      }
    } catch (...) {
      logBookmarkDomainFailure("V2 SQLite page merge failed [%s:%ld]", std::current_exception());
    }
  }

  const Merge merge;
  mutable mivo_base::Mutex lock;
  std::deque<WaitingWrite> waiting GUARDED_BY(lock);
  std::size_t waitingSaves GUARDED_BY(lock) = 0;
  // Whether a run on the pool takes the waiting writes (it clears this as it finds none).
  bool draining GUARDED_BY(lock) = false;
};

BookmarkWriteBehind::BookmarkWriteBehind(BookmarkSQLiteStore& cache, QObject* parent)
    : QObject(parent), cache_(cache), chain_(std::make_shared<Chain>(cache.blockingMerge<Bookmark>())) {}

// A finish still waiting for the drain ends here with ServiceClosed.
BookmarkWriteBehind::~BookmarkWriteBehind() { endWaitsOf(*this); }

QCoro::Task<void> BookmarkWriteBehind::mergeInParts(BookmarkSQLiteStore& cache, BookmarkRows saves,
                                                    QString owner) {
  for (std::size_t from = 0; from < saves.size(); from += kCacheWritePart) {
    const auto begin = saves.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end =
        saves.begin() + static_cast<std::ptrdiff_t>(std::min(saves.size(), from + kCacheWritePart));
    std::vector<Bookmark> part(begin, end);
    co_await cache.mergeBookmarks<Bookmark>(std::move(part), owner);
  }
}

QCoro::Task<void> BookmarkWriteBehind::write(std::vector<Bookmark> saves, QString userID) {
  if (saves.empty()) co_return;
  bool start = false;
  std::size_t waitingSaves = 0;
  {
    const mivo_base::MutexLock hold(chain_->lock);
    chain_->waitingSaves += saves.size();
    chain_->waiting.push_back({std::move(saves), std::move(userID)});
    start = !std::exchange(chain_->draining, true);
    waitingSaves = chain_->waitingSaves;
  }
  if (start) {
    QThreadPool* pool = &cache_.pool();
    drain_ = DrainRun::start([pool, chain = chain_](const std::shared_ptr<DrainRun>&) -> QCoro::Task<bool> {
      co_await offMain(*pool, [chain] { chain->drain(); });
      co_return true;
    });
  }
  if (waitingSaves > kMaxWaitingSaves) co_await finish();
}

bool BookmarkWriteBehind::isDraining() const {
  const mivo_base::MutexLock hold(chain_->lock);
  return chain_->draining;
}

QCoro::Task<void> BookmarkWriteBehind::finish() {
  // The run that set the chain draining is the last one started: it ends only once it found no
  // write waiting, and a write given meanwhile starts the next.
  while (isDraining() && drain_) {
    const std::shared_ptr<DrainRun> running = drain_;
    co_await whileAlive<bool>(this, running->wait(waitsOf(*this)));
  }
}

QCoro::Task<void> BookmarkWriteBehind::merge(std::vector<Bookmark> saves, QString userID) {
  if (saves.empty()) co_return;
  try {
    co_await whileAlive<void>(this, mergeInParts(cache_, std::move(saves), std::move(userID)));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkDomainFailure("V2 SQLite page merge failed [%s:%ld]", std::current_exception());
  }
}

}  // namespace mivo
