#include "Data/FeedPagesAhead.hpp"

#include <algorithm>
#include <utility>

#include "Data/ThreadCryptoState.hpp"
#include "Data/V2BookmarkAPI.hpp"

namespace mivo {

FeedPagesAhead::FeedPagesAhead(QThreadPool& pool, Core core, Rule rule)
    : pool_(pool), rule_(rule), core_(std::move(core)) {}

std::shared_ptr<FeedPagesAhead> FeedPagesAhead::start(QThreadPool& pool, Core core, Rule rule) {
  auto pages = std::make_shared<FeedPagesAhead>(pool, std::move(core), rule);
  const mivo_base::MutexLock hold(pages->lock_);
  pages->resumeLocked();
  return pages;
}

void FeedPagesAhead::stop() {
  const mivo_base::MutexLock hold(lock_);
  stopped_ = true;
  ready_.clear();
  changed_.notify_all();
}

void FeedPagesAhead::resumeLocked() {
  if (fetching_ || ended_ || stopped_ || ready_.size() >= kPagesAhead) return;
  fetching_ = true;
  pool_.start([self = shared_from_this()] {
    releaseCryptoStateWhenThreadEnds();
    self->fetchPages();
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
  while (ready_.empty() && fetching_ && !stopped_) changed_.wait(lock_);
  return popLocked();
}

void FeedPagesAhead::retryWith(Core core) {
  const mivo_base::MutexLock hold(lock_);
  core_ = std::move(core);
  ended_ = false;
  resumeLocked();
}

void FeedPagesAhead::fetchPages() {
  for (;;) {
    Core core;
    std::optional<std::string> cursor;
    std::uint32_t asked = 0;
    {
      mivo_base::MutexLock hold(lock_);
      if (ended_ || stopped_ || ready_.size() >= kPagesAhead) {
        fetching_ = false;
        changed_.notify_all();
        return;
      }
      core = core_;
      cursor = cursor_;
      asked = static_cast<std::uint32_t>(V2BookmarkAPI::nextPageSize(rule_.wanted, static_cast<int>(taken_),
                                                                     rule_.pageSize, rule_.firstPageSize));
    }
    Page page;
    page.asked = asked;
    std::optional<MivoCore::FfiFeedPage> answer;
    try {
      answer = core->loadFeed(cursor, asked, false);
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
    if (stopped_) {
      fetching_ = false;
      changed_.notify_all();
      return;
    }
    const auto wanted = static_cast<std::size_t>(std::max(0, rule_.wanted));
    if (page.failure) {
      // Asked for again only by a retry: the cursor stays.
      ended_ = true;
    } else {
      page.fresh.reserve(items.size());
      for (std::size_t i = 0; i < items.size() && taken_ < wanted; ++i) {
        if (!ids_.insert(itemIDs[i])) continue;
        page.fresh.push_back(std::move(items[i]));
        ++taken_;
      }
      // The receiver fails a run whose page is larger than asked for or whose cursor repeats:
      // nothing after such a page is asked for.
      const bool oversized = page.received > asked;
      const bool repeated = page.nextCursor && !cursors_.insert(*page.nextCursor).second;
      ended_ = !page.nextCursor || taken_ >= wanted || oversized || repeated;
      cursor_ = page.nextCursor;
    }
    ready_.push_back(std::move(page));
    changed_.notify_all();
  }
}

}  // namespace mivo
