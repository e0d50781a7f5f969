#include "Bookmarks/BookmarkWriteBehind.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

// Saves go to the cache at most this many at a time: each part's encoded rows (held several times
// over on their way through the core, a few megabytes) are let go before the next is encoded, so a
// large write (the rest of a refresh, a late page) never holds the encoded form of many saves at
// once. Each part is one transaction of the cache: fewer parts commit (and flush the full-text
// index) fewer times.
constexpr std::size_t kCacheWritePart = 1000;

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
        // A giver waiting for fewer saves to wait looks again; a post to a write-behind that is
        // gone by then is dropped with it.
        if (owner) QMetaObject::invokeMethod(owner, &BookmarkWriteBehind::waitingEased, Qt::QueuedConnection);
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
  // The write-behind while it lives (the run may outlive it).
  BookmarkWriteBehind* owner GUARDED_BY(lock) = nullptr;
};

BookmarkWriteBehind::BookmarkWriteBehind(BookmarkSQLiteStore& cache, QObject* parent)
    : QObject(parent), cache_(cache), chain_(std::make_shared<Chain>(cache.blockingMerge<Bookmark>())) {
  const mivo_base::MutexLock hold(chain_->lock);
  chain_->owner = this;
}

// A finish or a write still waiting for the chain ends here with ServiceClosed.
BookmarkWriteBehind::~BookmarkWriteBehind() {
  {
    const mivo_base::MutexLock hold(chain_->lock);
    chain_->owner = nullptr;
  }
  endWaitsOf(*this);
}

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
  if (waitingSaves > kMaxWaitingSaves) co_await untilWaitingAtMost(kMaxWaitingSaves);
}

QCoro::Task<void> BookmarkWriteBehind::untilWaitingAtMost(std::size_t saves) {
  const auto over = [this, saves] {
    const mivo_base::MutexLock hold(chain_->lock);
    return chain_->draining && chain_->waitingSaves > saves;
  };
  // Each write the chain takes is told after it is taken: a look after the listening starts
  // misses none.
  while (over()) {
    if (co_await signalOrEnd(*this, &BookmarkWriteBehind::waitingEased, waitsOf(*this)) == SignalWait::ended)
      throw ServiceClosed();
  }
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
