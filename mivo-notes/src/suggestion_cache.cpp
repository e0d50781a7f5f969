#include "mivo_notes/suggestion_cache.hpp"

#include <unordered_set>

#include "mivo_base/mutex.hpp"

namespace mivo_notes::suggest {

std::vector<Suggestion> SuggestionCache::suggest_links(const CandidateLoader& load,
                                                       std::string_view owner_uid, std::string_view context,
                                                       std::span<const std::string> exclude_bookmark_ids,
                                                       std::span<const NoteCandidate> notes, uint32_t limit) {
  const uint64_t seen = generation();
  mivo_base::MutexLock lock(mutex_);
  if (!entry_ || entry_->owner_uid != owner_uid || entry_->generation != seen) {
    std::vector<BookmarkCandidate> candidates = load(owner_uid, kBookmarkRowLimit);
    entry_ = Entry{std::string(owner_uid), seen, std::move(candidates)};
  }
  const std::unordered_set<std::string> excluded(exclude_bookmark_ids.begin(), exclude_bookmark_ids.end());
  return suggest(context, notes, entry_->candidates, excluded, limit);
}

}  // namespace mivo_notes::suggest
