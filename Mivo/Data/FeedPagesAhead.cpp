#include "Data/FeedPagesAhead.hpp"

#include <algorithm>
#include <utility>

#include "Data/FeedCursorPeek.hpp"
#include "Data/ThreadCryptoState.hpp"

namespace mivo {

int FeedPagesAhead::nextPageSize(int limit, int taken, int pageSize, int firstPageSize) {
  return std::min(
      {std::max(1, limit - taken), std::max(1, taken == 0 ? firstPageSize : pageSize), kMaxFeedPage});
}

FeedPagesAhead::FeedPagesAhead(QThreadPool& pool, Core core, Rule rule,
                               std::shared_ptr<FeedPageBodies> bodies)
    : pool_(pool), rule_(rule), bodies_(std::move(bodies)), core_(std::move(core)) {}

std::shared_ptr<FeedPagesAhead> FeedPagesAhead::start(QThreadPool& pool, Core core, Rule rule,
                                                      std::shared_ptr<FeedPageBodies> bodies) {
  auto pages = std::make_shared<FeedPagesAhead>(pool, std::move(core), rule, std::move(bodies));
  const mivo_base::MutexLock hold(pages->lock_);
  pages->resumeLocked();
  return pages;
}

void FeedPagesAhead::stop() {
  const mivo_base::MutexLock hold(lock_);
  stopped_ = true;
  ready_.clear();
  dropFetchesLocked();
  changed_.notify_all();
}

std::uint32_t FeedPagesAhead::askedAfter(std::size_t ahead) const {
  const auto taken =
      static_cast<int>(std::min<std::size_t>(taken_ + ahead, static_cast<std::size_t>(rule_.wanted)));
  return static_cast<std::uint32_t>(nextPageSize(rule_.wanted, taken, rule_.pageSize, rule_.firstPageSize));
}

void FeedPagesAhead::dropFetchesLocked() {
  for (const FetchPtr& fetch : fetches_) fetch->dropped = true;
  fetches_.clear();
}

void FeedPagesAhead::resumeLocked() {
  if (!fetches_.empty() || ended_ || stopped_ || ready_.size() >= kPagesAhead) return;
  auto fetch = std::make_shared<Fetch>();
  fetch->cursor = cursor_;
  fetch->asked = askedAfter(0);
  startLocked(std::move(fetch));
}

void FeedPagesAhead::startLocked(FetchPtr fetch) {
  fetches_.push_back(fetch);
  pool_.start([self = shared_from_this(), fetch = std::move(fetch)] {
    releaseCryptoStateWhenThreadEnds();
    self->run(fetch);
  });
}

std::optional<FeedPagesAhead::Page> FeedPagesAhead::popLocked() {
  if (ready_.empty()) return std::nullopt;
  Page page = std::move(ready_.front());
  ready_.erase(ready_.begin());
  resumeLocked();
  return page;
}

std::optional<FeedPagesAhead::Page> FeedPagesAhead::takeReady() {
  const mivo_base::MutexLock hold(lock_);
  return popLocked();
}

std::optional<FeedPagesAhead::Page> FeedPagesAhead::waitForNext() {
  mivo_base::MutexLock hold(lock_);
  while (ready_.empty() && !fetches_.empty() && !stopped_) changed_.wait(lock_);
  return popLocked();
}

void FeedPagesAhead::retryWith(Core core) {
  const mivo_base::MutexLock hold(lock_);
  core_ = std::move(core);
  ended_ = false;
  resumeLocked();
}

void FeedPagesAhead::run(const FetchPtr& fetch) {
  Core core;
  {
    const mivo_base::MutexLock hold(lock_);
    if (fetch->dropped) return;
    core = core_;
  }
  Page page;
  page.asked = fetch->asked;
  std::optional<MivoCore::FfiFeedPage> answer;
  try {
    // Ends before the page is looked at: no body comes after it.
    FeedPageBodies::Watch watch;
    if (bodies_)
      watch = FeedPageBodies::watch(bodies_, {fetch->cursor, fetch->asked},
                                    [this, &fetch](std::string_view body) { peeked(fetch, body); });
    answer = core->loadFeed(fetch->cursor, fetch->asked, false);
  } catch (...) {
    page.failure = std::current_exception();
  }
  std::vector<V2BookmarkPreviewDTO> items;
  std::vector<std::string> itemIDs;
  if (answer) {
    // Converted here, the page's own parts let go of on this thread.
    items.reserve(answer->bookmarks.size());
    itemIDs.reserve(answer->bookmarks.size());
    for (auto& item : answer->bookmarks) {
      items.push_back(V2BookmarkPreviewDTO::fromFeed(item));
      itemIDs.push_back(std::move(item.id));
    }
    page.nextCursor = std::move(answer->nextCursor);
    page.received = items.size();
    answer.reset();
  }
  const mivo_base::MutexLock hold(lock_);
  if (fetch->dropped) return;
  fetch->page = std::move(page);
  fetch->items = std::move(items);
  fetch->itemIDs = std::move(itemIDs);
  fetch->done = true;
  settleLocked();
}

void FeedPagesAhead::peeked(const FetchPtr& fetch, std::string_view body) {
  // Read before the lock: the body is a page's whole answer. A page larger than asked for ends the
  // run: nothing after it is asked for.
  PagePeek seen = peekPage(body);
  std::optional<std::string>& cursor = seen.nextCursor;
  if (!cursor || !seen.items || *seen.items > fetch->asked) return;
  const mivo_base::MutexLock hold(lock_);
  if (fetch->dropped || ended_ || stopped_ || fetches_.empty() || fetches_.back() != fetch) return;
  if (ready_.size() + fetches_.size() >= kPagesAhead || cursors_.contains(*cursor)) return;
  for (const FetchPtr& before : fetches_)
    if (before->cursor == cursor) return;
  // As if every page on its way hands on all it asked for; the page before says.
  std::size_t ahead = 0;
  for (const FetchPtr& before : fetches_) ahead += before->asked;
  if (taken_ + ahead >= static_cast<std::size_t>(std::max(0, rule_.wanted))) return;
  auto next = std::make_shared<Fetch>();
  next->cursor = std::move(cursor);
  next->asked = askedAfter(ahead);
  startLocked(std::move(next));
}

void FeedPagesAhead::settleLocked() {
  const auto wanted = static_cast<std::size_t>(std::max(0, rule_.wanted));
  while (!fetches_.empty() && fetches_.front()->done && !stopped_) {
    const FetchPtr fetch = fetches_.front();
    fetches_.pop_front();
    Page& page = fetch->page;
    if (page.failure) {
      // Asked for again only by a retry: the cursor stays.
      ended_ = true;
    } else {
      page.fresh.reserve(fetch->items.size());
      for (std::size_t i = 0; i < fetch->items.size() && taken_ < wanted; ++i) {
        if (!ids_.insert(fetch->itemIDs[i])) continue;
        page.fresh.push_back(std::move(fetch->items[i]));
        ++taken_;
      }
      fetch->items = {};
      fetch->itemIDs = {};
      // The receiver fails a run whose page is larger than asked for or whose cursor repeats:
      // nothing after such a page is asked for.
      const bool oversized = page.received > page.asked;
      const bool repeated = page.nextCursor && !cursors_.insert(*page.nextCursor).second;
      ended_ = !page.nextCursor || taken_ >= wanted || oversized || repeated;
      cursor_ = page.nextCursor;
    }
    ready_.push_back(std::move(page));
    // The request after it went out on the raw body's word: it stands when the decoded page bears
    // it out.
    const bool guessedRight =
        !fetches_.empty() && fetches_.front()->cursor == cursor_ && fetches_.front()->asked == askedAfter(0);
    if (ended_ || !guessedRight) dropFetchesLocked();
  }
  resumeLocked();
  changed_.notify_all();
}

}  // namespace mivo
