#include "Bookmarks/BookmarkSnapshots.hpp"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "Bookmarks/BookmarkMapping.hpp"

namespace mivo::snapshots {

namespace {

// The items as saves, their short texts and tag lists shared through `texts`.
std::vector<Bookmark> mapPreviews(const std::vector<V2BookmarkPreviewDTO>& items, const QString& userID,
                                  SharedTexts& texts) {
  std::vector<Bookmark> mapped;
  mapped.reserve(items.size());
  for (const V2BookmarkPreviewDTO& item : items) {
    mapped.push_back(bookmarkFromPreview(item, userID));
    mapped.back().shareTexts(texts);
  }
  return mapped;
}

// Appends the mapped saves to `result`, each keeping the details of the first save of `existing`
// from `from` on with its id (then sharing the texts it repeats: `texts`' when given), then (for a
// partial list) the saves of `existing` from `from` on that no mapped save names, sharing their rows.
void appendMapped(BookmarkRows::Builder& result, std::vector<Bookmark> mapped, const BookmarkRows& existing,
                  std::size_t from, bool isComplete, SharedTexts* shared) {
  QHash<QString, const Bookmark*> byID;
  byID.reserve(static_cast<qsizetype>(existing.size() - std::min(from, existing.size())));
  // The first of an id wins.
  for (auto it = existing.end(); it != existing.begin() + static_cast<std::ptrdiff_t>(from);) {
    --it;
    byID.insert(it->id(), &*it);
  }
  QSet<QString> mappedIDs;
  mappedIDs.reserve(static_cast<qsizetype>(mapped.size()));
  SharedTexts own;
  SharedTexts& texts = shared ? *shared : own;
  for (Bookmark& save : mapped) {
    const QString id = save.id();
    if (const auto found = byID.constFind(id); found != byID.constEnd()) {
      keepDetailsOf(save, **found);
      save.shareTexts(texts);
    }
    mappedIDs.insert(id);
    result.push_back(std::move(save));
  }
  mapped = {};
  if (!isComplete) {
    for (auto it = existing.begin() + static_cast<std::ptrdiff_t>(from); it != existing.end(); ++it) {
      if (!mappedIDs.contains(it->id())) result.appendRow(existing, it.index());
    }
  }
}

}  // namespace

BookmarkRows buildBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& items,
                                   const BookmarkRows& existing, const QString& userID, bool isComplete) {
  BookmarkRows::Builder result;
  SharedTexts texts;
  appendMapped(result, mapPreviews(items, userID, texts), existing, 0, isComplete, &texts);
  return std::move(result).build();
}

BookmarkRows extendBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                    const BookmarkRows& existing, std::size_t kept, const QString& userID,
                                    bool isComplete, SharedTexts* texts) {
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  return extendMappedSnapshot(mapPreviews(fresh, userID, shared), existing, kept, isComplete, &shared);
}

BookmarkRows extendMappedSnapshot(std::vector<Bookmark> fresh, const BookmarkRows& existing, std::size_t kept,
                                  bool isComplete, SharedTexts* texts) {
  kept = std::min(kept, existing.size());
  // The saves already listed stay the rows they are: the new list shares them.
  BookmarkRows::Builder result;
  result.append(existing, 0, kept);
  appendMapped(result, std::move(fresh), existing, kept, isComplete, texts);
  return std::move(result).build();
}

BookmarkRows regroupedSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh, const BookmarkRows& existing,
                               const std::vector<QString>& headIDs, const QString& userID, bool isComplete,
                               SharedTexts* texts) {
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  return regroupedMappedSnapshot(mapPreviews(fresh, userID, shared), existing, headIDs, isComplete, &shared);
}

BookmarkRows regroupedMappedSnapshot(std::vector<Bookmark> fresh, const BookmarkRows& existing,
                                     const std::vector<QString>& headIDs, bool isComplete,
                                     SharedTexts* texts) {
  QHash<QString, std::size_t> at;
  at.reserve(static_cast<qsizetype>(existing.size()));
  for (auto it = existing.end(); it != existing.begin();) {
    --it;
    at.insert(it->id(), it.index());
  }
  std::vector<char> taken(existing.size(), 0);
  // The rows taken over from `existing` are shared, not copied.
  BookmarkRows::Builder result;
  for (const QString& id : headIDs) {
    const auto found = at.constFind(id);
    if (found == at.constEnd() || taken[*found]) continue;  // gone meanwhile (deleted)
    taken[*found] = 1;
    result.appendRow(existing, *found);
  }
  at = {};
  // The mapped saves keep the details of the first save of the rest with their id.
  QHash<QString, const Bookmark*> byID;
  for (auto it = existing.end(); it != existing.begin();) {
    --it;
    if (!taken[it.index()]) byID.insert(it->id(), &*it);
  }
  QSet<QString> mappedIDs;
  mappedIDs.reserve(static_cast<qsizetype>(fresh.size()));
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  for (Bookmark& save : fresh) {
    QString id = save.id();
    if (const auto found = byID.constFind(id); found != byID.constEnd()) {
      keepDetailsOf(save, **found);
      save.shareTexts(shared);
    }
    mappedIDs.insert(std::move(id));
  }
  byID = {};
  for (Bookmark& save : fresh) result.push_back(std::move(save));
  fresh = {};
  if (!isComplete) {
    for (auto it = existing.begin(); it != existing.end(); ++it) {
      if (!taken[it.index()] && !mappedIDs.contains(it->id())) result.appendRow(existing, it.index());
    }
  }
  return std::move(result).build();
}

QStringList droppedBookmarkIDs(const BookmarkRows& before, const BookmarkRows& after) {
  std::size_t head = 0;
  for (auto b = before.begin(), a = after.begin();
       b != before.end() && a != after.end() && b->id() == a->id(); ++b, ++a)
    ++head;
  QSet<QString> gone;
  const auto rest = before.begin() + static_cast<std::ptrdiff_t>(head);
  for (auto it = rest; it != before.end(); ++it) gone.insert(it->id());
  for (auto it = after.begin(); !gone.isEmpty() && it != after.end(); ++it) gone.remove(it->id());
  QStringList dropped;
  for (auto it = rest; !gone.isEmpty() && it != before.end(); ++it) {
    QString id = it->id();
    if (gone.contains(id)) dropped.push_back(std::move(id));
  }
  return dropped;
}

std::optional<BookmarkRows> applyBookmarkChanges(const BookmarkRows& list,
                                                 const std::vector<V2BookmarkPreviewDTO>& changed,
                                                 const QStringList& deleted, const QString& userID) {
  QHash<QString, const V2BookmarkPreviewDTO*> changes;
  changes.reserve(static_cast<qsizetype>(changed.size()));
  for (const V2BookmarkPreviewDTO& preview : changed) changes.insert(preview.id, &preview);
  const QSet<QString> gone(deleted.begin(), deleted.end());
  SharedTexts texts;
  // The changed saves the list holds, mapped with the details they had. One that comes out as the
  // list holds it stays the listed save, with the texts it shares: a change feed repeating what
  // the list has (the saves an import just made) builds no second copy of them.
  QHash<QString, Bookmark> replaced;
  QSet<QString> listed;
  bool differs = false;
  for (const Bookmark& save : list) {
    if (changes.isEmpty() && gone.isEmpty()) break;
    QString id = save.id();
    if (gone.contains(id)) {
      differs = true;
      continue;
    }
    const auto change = changes.constFind(id);
    if (change == changes.constEnd()) continue;
    if (listed.contains(id)) {
      differs = true;  // a second row of a changed save goes
      continue;
    }
    Bookmark mapped = bookmarkFromPreview(**change, userID);
    keepDetailsOf(mapped, save);
    if (!(mapped == save)) {
      mapped.shareTexts(texts);
      replaced.emplace(id, std::move(mapped));
      differs = true;
    }
    listed.insert(std::move(id));
  }
  // Saves the list did not hold, newest first, each before the first older save.
  std::vector<Bookmark> added;
  for (const V2BookmarkPreviewDTO& preview : changed) {
    if (listed.contains(preview.id) || gone.contains(preview.id) || changes.value(preview.id) != &preview)
      continue;
    added.push_back(bookmarkFromPreview(preview, userID));
    added.back().shareTexts(texts);
  }
  if (!differs && added.empty()) return std::nullopt;
  std::stable_sort(added.begin(), added.end(),
                   [](const Bookmark& a, const Bookmark& b) { return a.createdAt > b.createdAt; });
  // The unchanged rows are shared with the list given: the new list costs what changed.
  BookmarkRows::Builder result;
  auto next = added.begin();
  const auto placeBefore = [&](double createdAt) {
    for (; next != added.end() && next->createdAt > createdAt; ++next) result.push_back(std::move(*next));
  };
  QSet<QString> placed;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const Bookmark& save = *it;
    const QString id = save.id();
    if (gone.contains(id) || placed.contains(id)) continue;
    const bool isChanged = changes.contains(id);
    const auto mapped = isChanged ? replaced.find(id) : replaced.end();
    if (mapped == replaced.end()) {
      placeBefore(save.createdAt);
      result.appendRow(list, it.index());
    } else {
      placeBefore(mapped->createdAt);
      result.push_back(std::move(*mapped));
    }
    if (isChanged) placed.insert(id);
  }
  for (; next != added.end(); ++next) result.push_back(std::move(*next));
  return std::move(result).build();
}

}  // namespace mivo::snapshots
