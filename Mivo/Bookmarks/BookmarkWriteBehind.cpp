#include "Bookmarks/BookmarkWriteBehind.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <iterator>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

struct WaitingWrite {
  std::vector<Bookmark> saves;
  QString owner;
};

}  // namespace

// The writes given and not yet taken by the pool's run, shared by the main thread (which gives
// them) and the run (which writes them); the run holds it, so it writes on after the
// write-behind is gone.
struct BookmarkWriteBehind::Chain {
  using Rows = BookmarkSQLiteStore::EncodedRows;
  using Merge = std::function<void(const Rows&, const QString&)>;
  Chain(QThreadPool& threads, Merge write) : pool(threads), merge(std::move(write)) {}

  // Writes every waiting write, in order, until none waits; then marks the chain idle. The saves
  // go in full parts: a write's short rest waits for the next write of its owner when one waits,
  // and goes with it.
  void drain() {
    WaitingWrite taken;  // taken from the queue, in order, not yet written
    for (;;) {
      bool joinsNext = false;
      {
        const mivo_base::MutexLock hold(lock);
        while (!waiting.empty() && (taken.saves.empty() || (waiting.front().owner == taken.owner &&
                                                            taken.saves.size() < kPartSaves))) {
          WaitingWrite& next = waiting.front();
          waitingSaves -= next.saves.size();
          if (taken.saves.empty()) {
            taken = std::move(next);
          } else {
            taken.saves.insert(taken.saves.end(), std::make_move_iterator(next.saves.begin()),
                               std::make_move_iterator(next.saves.end()));
          }
          waiting.pop_front();
          // A giver waiting for fewer saves to wait looks again; a post to a write-behind that
          // is gone by then is dropped with it.
          if (owner)
            QMetaObject::invokeMethod(owner, &BookmarkWriteBehind::waitingEased, Qt::QueuedConnection);
        }
        if (taken.saves.empty()) {
          draining = false;
          return;
        }
        joinsNext = !waiting.empty() && waiting.front().owner == taken.owner;
      }
      writeParts(taken, joinsNext);
    }
  }

  // Writes the full parts of `write` and takes them out of it; the rest too, unless `keepRest`.
  // Each part's rows are encoded on another thread of the pool while the part before is written
  // (here when no thread is free).
  void writeParts(WaitingWrite& write, bool keepRest) const {
    const std::size_t count = write.saves.size();
    const std::size_t written = keepRest ? count - count % kPartSaves : count;
    if (written == 0) return;
    const auto part = [&](std::size_t from) {
      const auto begin = write.saves.begin() + static_cast<std::ptrdiff_t>(from);
      const auto end =
          write.saves.begin() + static_cast<std::ptrdiff_t>(std::min(written, from + kPartSaves));
      return std::vector<Bookmark>(std::make_move_iterator(begin), std::make_move_iterator(end));
    };
    std::future<Rows> next = encodedAhead(part(0));
    for (std::size_t from = 0; from < written; from += kPartSaves) {
      try {
        std::future<Rows> current = std::move(next);
        if (from + kPartSaves < written) next = encodedAhead(part(from + kPartSaves));
        merge(current.get(), write.owner);
      } catch (...) {
        logBookmarkDomainFailure("V2 SQLite page merge failed [%s:%ld]", std::current_exception());
      }
    }
    write.saves.erase(write.saves.begin(), write.saves.begin() + static_cast<std::ptrdiff_t>(written));
  }

  // The rows of `saves`, encoded on a free thread of the pool, else here.
  std::future<Rows> encodedAhead(std::vector<Bookmark> saves) const {
    auto promise = std::make_shared<std::promise<Rows>>();
    std::future<Rows> rows = promise->get_future();
    auto encode = [promise, saves = std::make_shared<std::vector<Bookmark>>(std::move(saves))] {
      try {
        promise->set_value(BookmarkSQLiteStore::encodedRows(*saves));
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    };
    if (!pool.tryStart(encode)) encode();
    return rows;
  }

  QThreadPool& pool;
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
    : QObject(parent),
      cache_(cache),
      chain_(std::make_shared<Chain>(cache.pool(), cache.blockingMergeRows())) {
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
  for (std::size_t from = 0; from < saves.size(); from += kPartSaves) {
    const auto begin = saves.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end =
        saves.begin() + static_cast<std::ptrdiff_t>(std::min(saves.size(), from + kPartSaves));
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
