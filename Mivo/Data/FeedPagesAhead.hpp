// FeedPagesAhead: the server's bookmark feed fetched page after page on a thread pool, each
// request sent as soon as the page before it gave its cursor, up to kPagesAhead pages ahead of
// the page the receiver takes: the server and the core's decode go on while the receiver works
// (its thread may be busy drawing or publishing). Each page is decoded, its items converted and
// the ids handed on before left out there, and the run stops on its own at the end of the feed,
// at the limit, at a cursor it was given before, at a page larger than asked for, at a failure, or
// once stopped. Pages are taken in feed order, once each.
//
// Thread-safe: made and taken from on the pager's thread, fetched on the pool.
#pragma once

#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Data/CoreClientFactory.hpp"
#include "Data/FeedIDSet.hpp"
#include "Data/V2BookmarkRecords.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

class FeedPagesAhead : public std::enable_shared_from_this<FeedPagesAhead> {
 public:
  static constexpr std::size_t kPagesAhead = 16;

  using Core = std::shared_ptr<CoreClientFactory::Client>;

  struct Rule {
    int wanted = 0;  // the most items handed on in all
    int pageSize = 0;
    int firstPageSize = 0;
  };

  struct Page {
    std::uint32_t asked = 0;                  // the size the request asked for
    std::size_t received = 0;                 // the page's items, repeated ones too
    std::vector<V2BookmarkPreviewDTO> fresh;  // those not handed on before, within the limit
    std::optional<std::string> nextCursor;
    std::exception_ptr failure;  // the request failed: nothing else is set
  };

  static std::shared_ptr<FeedPagesAhead> start(QThreadPool& pool, Core core, Rule rule);
  // Ends every fetch not yet sent; one on its way ends with its page, which no one takes.
  void stop();

  // The next page when it has come, without a wait.
  std::optional<Page> takeReady();
  // The next page, waiting for it on the calling (pool) thread; none once stopped.
  std::optional<Page> waitForNext();
  // After a failed page: asks for it again with `core` (e.g. one made with a renewed token).
  void retryWith(Core core);

  FeedPagesAhead(QThreadPool& pool, Core core, Rule rule);

 private:
  // Fetches pages until the feed ends, the run stops or kPagesAhead wait.
  void fetchPages();
  // Starts fetching on the pool unless a fetch runs, the feed ended or enough pages wait.
  void resumeLocked() REQUIRES(lock_);
  std::optional<Page> popLocked() REQUIRES(lock_);

  QThreadPool& pool_;
  const Rule rule_;
  mivo_base::Mutex lock_;
  mivo_base::CondVar changed_;
  Core core_ GUARDED_BY(lock_);
  std::optional<std::string> cursor_ GUARDED_BY(lock_);  // of the next request
  std::size_t taken_ GUARDED_BY(lock_) = 0;
  FeedIDSet ids_ GUARDED_BY(lock_);
  std::set<std::string> cursors_ GUARDED_BY(lock_);
  std::vector<Page> ready_ GUARDED_BY(lock_);  // in feed order, the next first
  bool fetching_ GUARDED_BY(lock_) = false;
  bool ended_ GUARDED_BY(lock_) = false;
  bool stopped_ GUARDED_BY(lock_) = false;
};

}  // namespace mivo
