// FeedPagesAhead: the server's bookmark feed fetched page after page on a thread pool, each
// request sent as soon as the page before it gave its cursor, up to kPagesAhead pages ahead of
// the page the receiver takes: the server and the core's decode go on while the receiver works
// (its thread may be busy drawing or publishing). The next request goes out as soon as a page's
// raw body has arrived (shown by FeedPageBodies), with the cursor read from it (FeedCursorPeek),
// while the core still decodes the page; the decoded cursor decides, and a request sent on a
// guess that turns out wrong (another cursor, another size) is dropped and sent again right. Each
// page is decoded, its items converted and the ids handed on before left out there, and the run
// stops on its own at the end of the feed, at the limit, at a cursor it was given before, at a
// page larger than asked for, at a failure, or once stopped. Pages are taken in feed order, once
// each.
//
// Thread-safe: made and taken from on the pager's thread, fetched on the pool.
#pragma once

#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Data/CoreClientFactory.hpp"
#include "Data/FeedIDSet.hpp"
#include "Data/FeedPageBodies.hpp"
#include "Data/V2BookmarkRecords.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

class FeedPagesAhead : public std::enable_shared_from_this<FeedPagesAhead> {
 public:
  static constexpr std::size_t kPagesAhead = 16;
  // The most saves one feed page asks for.
  static constexpr int kMaxFeedPage = 100;
  // The page size of the next feed request.
  static int nextPageSize(int limit, int taken, int pageSize, int firstPageSize);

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

  // `bodies` (may be null: each request then waits for the page before it) shows the pages'
  // raw bodies as the core's transport receives them.
  static std::shared_ptr<FeedPagesAhead> start(QThreadPool& pool, Core core, Rule rule,
                                               std::shared_ptr<FeedPageBodies> bodies);
  // Ends every fetch not yet sent; one on its way ends with its page, which no one takes.
  void stop();

  // The next page when it has come, without a wait.
  std::optional<Page> takeReady();
  // The next page, waiting for it on the calling (pool) thread; none once stopped.
  std::optional<Page> waitForNext();
  // After a failed page: asks for it again with `core` (e.g. one made with a renewed token).
  void retryWith(Core core);

  FeedPagesAhead(QThreadPool& pool, Core core, Rule rule, std::shared_ptr<FeedPageBodies> bodies);

 private:
  // One request on its way, for the page after the one before it in fetches_.
  struct Fetch {
    std::optional<std::string> cursor;
    std::uint32_t asked = 0;
    bool done = false;
    bool dropped = false;  // sent on a guess that turned out wrong, or the run ended: no one takes it
    Page page;             // once done; its items in `items`, not yet in `page.fresh`
    std::vector<V2BookmarkPreviewDTO> items;
    std::vector<std::string> itemIDs;
  };
  using FetchPtr = std::shared_ptr<Fetch>;

  // Sends `fetch`'s request on the pool.
  void startLocked(FetchPtr fetch) REQUIRES(lock_);
  void run(const FetchPtr& fetch);
  // The raw body of `fetch`'s page has come: the page after it is asked for at once, with the
  // cursor the body names, when `fetch` is the last on its way and room is left.
  void peeked(const FetchPtr& fetch, std::string_view body);
  // Hands on the fetches done at the head, in feed order; drops those after a page that ends the
  // run or whose guess the page before them does not bear out.
  void settleLocked() REQUIRES(lock_);
  // The size the request after the pages taken so far asks for, were `ahead` more items taken.
  std::uint32_t askedAfter(std::size_t ahead) const REQUIRES(lock_);
  void dropFetchesLocked() REQUIRES(lock_);
  // Sends the next request unless one is on its way, the feed ended or enough pages wait.
  void resumeLocked() REQUIRES(lock_);
  std::optional<Page> popLocked() REQUIRES(lock_);

  QThreadPool& pool_;
  const Rule rule_;
  const std::shared_ptr<FeedPageBodies> bodies_;
  mivo_base::Mutex lock_;
  mivo_base::CondVar changed_;
  Core core_ GUARDED_BY(lock_);
  std::optional<std::string> cursor_ GUARDED_BY(lock_);  // of the next request
  std::size_t taken_ GUARDED_BY(lock_) = 0;
  FeedIDSet ids_ GUARDED_BY(lock_);
  std::set<std::string> cursors_ GUARDED_BY(lock_);
  std::vector<Page> ready_ GUARDED_BY(lock_);       // in feed order, the next first
  std::deque<FetchPtr> fetches_ GUARDED_BY(lock_);  // on their way, in feed order after ready_
  bool ended_ GUARDED_BY(lock_) = false;
  bool stopped_ GUARDED_BY(lock_) = false;
};

}  // namespace mivo
