// The lists the feed publishes, built from the lists it has: a page's items mapped behind the
// saves already listed, the change feed's changes and deletes applied to a list, the ids a new
// list drops. Saves the list held keep the details the feed items lack (keepDetailsOf); the short
// texts and tag lists the mapped saves repeat are shared, and so are the rows a new list takes
// over from the one it is built from. Pure functions; any thread (a `SharedTexts` given is the
// caller's to guard).
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/V2BookmarkRecords.hpp"

namespace mivo::snapshots {

// The items mapped in feed order, each keeping the details of the save of `existing` with its id;
// unless `isComplete`, followed by the saves of `existing` that no item names.
BookmarkRows buildBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& items,
                                   const BookmarkRows& existing, const QString& userID, bool isComplete);
// The same as buildBookmarkSnapshot of every item with isComplete false, when the first `kept`
// saves of `existing` are already the mapped items before `fresh`.
// `texts`: shared by the mapped saves and those of earlier calls given it (else the call's own).
BookmarkRows extendBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                    const BookmarkRows& existing, std::size_t kept, const QString& userID,
                                    bool isComplete = false, SharedTexts* texts = nullptr);
// The same when the mapped items before `fresh` (`headIDs`) are somewhere in `existing`: they
// are put first, in feed order; ids no longer in `existing` are left out.
BookmarkRows regroupedSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh, const BookmarkRows& existing,
                               const std::vector<QString>& headIDs, const QString& userID, bool isComplete,
                               SharedTexts* texts = nullptr);
// extendBookmarkSnapshot and regroupedSnapshot of items already mapped.
BookmarkRows extendMappedSnapshot(std::vector<Bookmark> fresh, const BookmarkRows& existing, std::size_t kept,
                                  bool isComplete, SharedTexts* texts);
BookmarkRows regroupedMappedSnapshot(std::vector<Bookmark> fresh, const BookmarkRows& existing,
                                     const std::vector<QString>& headIDs, bool isComplete,
                                     SharedTexts* texts);
// `list` with the changed saves of the change feed mapped in (a known one in its place with the
// details it had, a new one before the first older save) and the deleted ones left out. A known
// save the change leaves as it was stays the listed one (sharing its texts); none when the
// changes leave the whole list as it is.
std::optional<BookmarkRows> applyBookmarkChanges(const BookmarkRows& list,
                                                 const std::vector<V2BookmarkPreviewDTO>& changed,
                                                 const QStringList& deleted, const QString& userID);
// The ids of `before`'s saves that `after` no longer holds, in `before`'s order. Only the saves
// after the head the two share row for row are looked up: a load that adds pages to a large
// list builds no set of all its ids beside the two lists.
QStringList droppedBookmarkIDs(const BookmarkRows& before, const BookmarkRows& after);

}  // namespace mivo::snapshots
