#include "Bookmarks/BookmarkSnapshots.hpp"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <span>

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
// with its id (then sharing the texts it repeats: `texts`' when given), then (for a partial
// list) the saves of `existing` that no mapped save names.
void appendMapped(std::vector<Bookmark>& result, std::vector<Bookmark> mapped,
                  std::span<const Bookmark> existing, bool isComplete, SharedTexts* shared) {
  QHash<QString, const Bookmark*> byID;
  byID.reserve(static_cast<qsizetype>(existing.size()));
  // The first of an id wins.
  for (auto it = existing.rbegin(); it != existing.rend(); ++it) byID.insert(it->id(), &*it);
  result.reserve(result.size() + mapped.size() + (isComplete ? 0 : existing.size()));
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
    for (const Bookmark& b : existing) {
      if (!mappedIDs.contains(b.id())) result.push_back(b);
    }
  }
}

}  // namespace

std::vector<Bookmark> buildBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& items,
                                            const std::vector<Bookmark>& existing, const QString& userID,
                                            bool isComplete) {
  std::vector<Bookmark> result;
  SharedTexts texts;
  appendMapped(result, mapPreviews(items, userID, texts), existing, isComplete, &texts);
  return result;
}

std::vector<Bookmark> extendBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                             const std::vector<Bookmark>& existing, std::size_t kept,
                                             const QString& userID, bool isComplete, SharedTexts* texts) {
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  return extendMappedSnapshot(mapPreviews(fresh, userID, shared), existing, kept, isComplete, &shared);
}

std::vector<Bookmark> extendMappedSnapshot(std::vector<Bookmark> fresh, const std::vector<Bookmark>& existing,
                                           std::size_t kept, bool isComplete, SharedTexts* texts) {
  kept = std::min(kept, existing.size());
  std::vector<Bookmark> result;
  result.reserve((isComplete ? kept : existing.size()) + fresh.size());
  result.insert(result.end(), existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(kept));
  appendMapped(result, std::move(fresh), std::span<const Bookmark>(existing).subspan(kept), isComplete,
               texts);
  return result;
}

std::vector<Bookmark> regroupedSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                        const std::vector<Bookmark>& existing,
                                        const std::vector<QString>& headIDs, const QString& userID,
                                        bool isComplete, SharedTexts* texts) {
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  return regroupedMappedSnapshot(mapPreviews(fresh, userID, shared), existing, headIDs, isComplete, &shared);
}

std::vector<Bookmark> regroupedMappedSnapshot(std::vector<Bookmark> fresh,
                                              const std::vector<Bookmark>& existing,
                                              const std::vector<QString>& headIDs, bool isComplete,
                                              SharedTexts* texts) {
  QHash<QString, std::size_t> at;
  at.reserve(static_cast<qsizetype>(existing.size()));
  for (std::size_t i = existing.size(); i-- > 0;) at.insert(existing[i].id(), i);
  std::vector<char> taken(existing.size(), 0);
  // The list is built in one block, in place: beside `existing` no second copy of the library
  // is made on the way.
  std::vector<Bookmark> result;
  result.reserve((isComplete ? headIDs.size() : existing.size()) + fresh.size());
  for (const QString& id : headIDs) {
    const auto found = at.constFind(id);
    if (found == at.constEnd() || taken[*found]) continue;  // gone meanwhile (deleted)
    taken[*found] = 1;
    result.push_back(existing[*found]);
  }
  at = {};
  const auto kept = static_cast<std::ptrdiff_t>(result.size());
  // The mapped saves keep the details of the first save of the rest with their id.
  QHash<QString, const Bookmark*> byID;
  for (std::size_t i = existing.size(); i-- > 0;) {
    if (!taken[i]) byID.insert(existing[i].id(), &existing[i]);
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
  if (!isComplete) {
    for (std::size_t i = 0; i < existing.size(); ++i) {
      if (!taken[i] && !mappedIDs.contains(existing[i].id())) result.push_back(existing[i]);
    }
  }
  result.insert(result.begin() + kept, std::make_move_iterator(fresh.begin()),
                std::make_move_iterator(fresh.end()));
  return result;
}

QStringList droppedBookmarkIDs(const std::vector<Bookmark>& before, const std::vector<Bookmark>& after) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head].id() == after[head].id()) ++head;
  QSet<QString> gone;
  for (std::size_t i = head; i < before.size(); ++i) gone.insert(before[i].id());
  for (auto it = after.begin(); !gone.isEmpty() && it != after.end(); ++it) gone.remove(it->id());
  QStringList dropped;
  for (std::size_t i = head; !gone.isEmpty() && i < before.size(); ++i) {
    QString id = before[i].id();
    if (gone.contains(id)) dropped.push_back(std::move(id));
  }
  return dropped;
}

std::optional<std::vector<Bookmark>> applyBookmarkChanges(const std::vector<Bookmark>& list,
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
  // One list built beside the one given, not a second one after it: a large library is not
  // held three times.
  std::vector<Bookmark> result;
  result.reserve(list.size() + added.size());
  auto next = added.begin();
  const auto place = [&](Bookmark save) {
    for (; next != added.end() && next->createdAt > save.createdAt; ++next)
      result.push_back(std::move(*next));
    result.push_back(std::move(save));
  };
  QSet<QString> placed;
  for (const Bookmark& save : list) {
    const QString id = save.id();
    if (gone.contains(id) || placed.contains(id)) continue;
    if (!changes.contains(id)) {
      place(save);
      continue;
    }
    const auto mapped = replaced.find(id);
    if (mapped == replaced.end()) {
      place(save);
    } else {
      place(std::move(*mapped));
    }
    placed.insert(id);
  }
  for (; next != added.end(); ++next) result.push_back(std::move(*next));
  return result;
}

}  // namespace mivo::snapshots
