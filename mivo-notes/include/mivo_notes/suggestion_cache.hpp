// The per-client state behind link suggestions: the bookmark candidates of one owner, kept
// between calls and rebuilt only when the owner changes or the owner's cached bookmarks did.
//
// Threads: any thread may call any method. `suggest_links` holds the cache lock for the whole
// call, loader included, so calls on one cache take turns; `bookmarks_changed` never waits.
// The change counter is read before the lock is taken, so a change that races with a rebuild
// leaves the entry stamped with the older value and the next call rebuilds again.
#pragma once

#include "mivo_notes/suggest.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_base/mutex.hpp"

namespace mivo_notes::suggest {

class SuggestionCache {
 public:
  // Most bookmarks read for one owner, newest first.
  static constexpr uint32_t kBookmarkRowLimit = 100000;

  // Loads the owner's cached bookmarks (at most `limit`, newest first) as candidates. It may
  // throw; the exception reaches the caller of `suggest_links` and the cache keeps its entry.
  using CandidateLoader =
      std::function<std::vector<BookmarkCandidate>(std::string_view owner_uid, uint32_t limit)>;

  // Marks every cached entry stale: called after each successful write of cached bookmarks, a
  // change-feed pull that changed anything, and a clear of the cached data.
  void bookmarks_changed() noexcept { generation_.fetch_add(1, std::memory_order_acq_rel); }
  uint64_t generation() const noexcept { return generation_.load(std::memory_order_acquire); }

  // Rebuilds the entry through `load` when needed, then ranks `notes` and the owner's bookmarks
  // (those in `exclude_bookmark_ids` left out) for `context`.
  std::vector<Suggestion> suggest_links(const CandidateLoader& load, std::string_view owner_uid,
                                        std::string_view context,
                                        std::span<const std::string> exclude_bookmark_ids,
                                        std::span<const NoteCandidate> notes, uint32_t limit);

 private:
  struct Entry {
    std::string owner_uid;
    uint64_t generation = 0;
    std::vector<BookmarkCandidate> candidates;
  };

  std::atomic<uint64_t> generation_{0};
  mivo_base::Mutex mutex_;
  std::optional<Entry> entry_ GUARDED_BY(mutex_);
};

}  // namespace mivo_notes::suggest
