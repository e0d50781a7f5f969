/*
 * Builds a hash index over the rows of a list and answers lookups by checking candidate rows
 * against the key itself. The index holds row numbers, not saves, so the caller hands the list in
 * again for each lookup.
 */
#include "Bookmarks/BookmarkKeyIndex.hpp"

#include <QAnyStringView>
#include <QString>

namespace mivo {

namespace {

// Calls `keep` with each key a save is known by (see Bookmark::isKnownBy).
template <typename Keep>
void forEachKey(const Bookmark& save, Keep keep) {
  // docId counts only when firestoreId is missing or empty; a save with both is not indexed by its
  // docId.
  const SharedText& server = save.firestoreId && !save.firestoreId.isEmpty() ? save.firestoreId : save.docId;
  const SharedText& message = save.messageId();
  const bool hasServer = server && !server.isEmpty();
  const bool hasMessage = message && !message.isEmpty();
  if (hasServer) keep(server.view());
  if (hasMessage) keep(message.view());
  if (!hasServer && !hasMessage) keep(QAnyStringView(save.id()));
}

}  // namespace

// made_ tells the index of an empty list from one never built, as both have zero rows.
BookmarkKeyIndex::BookmarkKeyIndex(const BookmarkRows& rows) : rows_(rows.size()), made_(true) {
  std::vector<HashedRows::Entry> entries;
  entries.reserve(rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row)
    forEachKey(rows[row], [&](QAnyStringView key) {
      entries.push_back({HashedRows::hashOf(key), static_cast<std::uint32_t>(row)});
    });
  keys_ = HashedRows(std::move(entries));
}

std::optional<std::size_t> BookmarkKeyIndex::find(const BookmarkRows& rows, QStringView key) const {
  // Different keys can share a hash, so the row itself confirms the match.
  const auto row = keys_.find(HashedRows::hashOf(key),
                              [&](std::uint32_t at) { return at < rows.size() && rows[at].isKnownBy(key); });
  if (!row) return std::nullopt;
  return *row;
}

}  // namespace mivo
