/*
 * Turns a snapshot of saves and the chosen filters into the rows to show, in order. Building a
 * SaveIndex walks the snapshot to keep folded copies of texts beyond ASCII, or takes them over
 * from an earlier index for the unchanged rows at both ends. visibleSaveRows then asks the index
 * for a search mask, marks the rows that pass the sidebar, category, platform and search tests,
 * and reads the marked rows off a cached sort order. Search answers, sort orders and the id index
 * are made on demand and kept in the index for later calls on the same snapshot.
 */
#include "Library/VisibleSavesPipeline.hpp"

#include <QCollator>
#include <algorithm>
#include <climits>
#include <iterator>
#include <numeric>

#include "Data/TextChecks.hpp"
#include "Library/PlatformMatching.hpp"
#include "Library/RowChunks.hpp"

namespace mivo {
namespace {

// The folded copy a text needs for matching (see SaveIndex::SearchFields).
template <class Text>
std::optional<QString> foldedCopy(const Text& text) {
  // An absent text and an ASCII one both give no copy, so a missing copy alone does not mean there
  // is nothing to search; indexInFolded tests the text itself to tell them apart.
  if (!text || text.isAscii()) return std::nullopt;
  return text->toCaseFolded();
}

// Where the needle first occurs in the text at or after `from`, or -1: in its folded copy when it
// has one, else in the text itself (ASCII, so the needle's ASCII folding stands for case folding; a
// needle beyond ASCII cannot occur in it), read through `scratch` when coded.
qsizetype indexInFolded(const CompactText& text, const std::optional<QString>& copy,
                        const FoldedNeedle& needle, qsizetype from, CompactText::Scratch& scratch) {
  if (copy) return needle.indexIn(QStringView(*copy), from);
  if (!text || !needle.isASCII()) return -1;
  const QAnyStringView chars = text.view(scratch);
  // The cast reads one byte per character, which rests on a present text without a folded copy
  // being ASCII.
  return needle.indexIn(QLatin1StringView(static_cast<const char*>(chars.data()), chars.size()), from);
}

// Case-insensitive, numbers by value, accents still distinguished.
QCollator standardCollator() {
  // The C locale compares code points and ignores the options; fall back to English rules.
  const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Digits compare as numbers, so "Save 9" sorts before "Save 10".
  collator.setNumericMode(true);
  collator.setIgnorePunctuation(false);
  return collator;
}

// A save without a category sorts under the same text as one whose category is literally
// "Uncategorized", so the two share a group.
QString categoryKey(const Bookmark& save) { return save.category.value_or(QStringLiteral("Uncategorized")); }

// Gives null both when the sidebar shows something else and when no collection has the id. The
// result points into `collections`, so it holds only while that vector is unchanged.
const LibrarySmartCollection* findSmartCollection(const std::optional<SidebarItem>& sidebar,
                                                  const std::vector<LibrarySmartCollection>& collections) {
  if (!sidebar || sidebar->kind != SidebarItem::Kind::smartCollection) return nullptr;
  for (const auto& collection : collections) {
    if (collection.id == sidebar->payload) return &collection;
  }
  return nullptr;
}

}  // namespace

SaveIndex::SaveIndex(SaveSnapshot saves) : saves_(std::move(saves)) {
  // One slot is pushed per row, in row order, because a slot is later looked up by row number.
  foldedSlot_.reserve(saves_->size());
  for (const Bookmark& save : *saves_) addRow(save);
}

// The search answer, the id index and the title and category orders are not taken over; they are
// made again when first asked for.
SaveIndex::SaveIndex(SaveSnapshot saves, const SaveIndex& previous, int head, int tail)
    : saves_(std::move(saves)) {
  const int rows = size();
  tail = std::clamp(tail, 0, std::min(rows, previous.size()));
  // The head may use only what the tail leaves of the shorter list, so the two never overlap. With
  // 10 rows now, 12 before, a tail of 8 and a head of 5, the head becomes 2.
  head = std::clamp(head, 0, std::min(rows, previous.size()) - tail);
  const int from = rows - tail;
  const int shift = previous.size() - rows;  // a tail row's row in `previous`, less its own
  foldedSlot_.reserve(saves_->size());
  // Slots are numbered afresh because this index packs its own `folded_`: an earlier slot 7 may
  // become 2 here. Copying the fields is cheap, as Qt strings share their characters.
  const auto takeOver = [&](int earlier) {
    const int slot = previous.foldedSlot_[static_cast<size_t>(earlier)];
    foldedSlot_.push_back(slot < 0 ? -1 : static_cast<int>(folded_.size()));
    if (slot >= 0) folded_.push_back(previous.folded_[size_t(slot)]);
  };
  for (int row = 0; row < head; ++row) takeOver(row);
  for (int row = head; row < from; ++row) addRow(at(row));
  // With 30 rows before and 2 put on top, `shift` is -2, so row 2 takes over what row 0 had.
  for (int row = from; row < rows; ++row) takeOver(row + shift);
  // A list that only grew at its end (a load's next page) keeps the date orders worked out: its
  // new rows are sorted and merged in, which gives the rows a stable sort of the whole list gives.
  if (tail == 0 && head == previous.size()) {
    for (const BookmarkSort sort : {BookmarkSort::newest, BookmarkSort::oldest}) {
      const std::optional<std::vector<int>>& earlier = previous.sorted_[static_cast<size_t>(sort)];
      if (!earlier) continue;
      const auto& list = *saves_;
      const bool newestFirst = sort == BookmarkSort::newest;
      const auto before = [&list, newestFirst](int a, int b) {
        const double first = list[size_t(a)].createdAt, second = list[size_t(b)].createdAt;
        return newestFirst ? first > second : first < second;
      };
      // Holds the row numbers from `head` on, not positions within the added part, so they can be
      // merged with the earlier rows as they are.
      std::vector<int> added(static_cast<size_t>(rows - head));
      std::iota(added.begin(), added.end(), head);
      std::stable_sort(added.begin(), added.end(), before);
      std::vector<int> merged;
      merged.reserve(static_cast<size_t>(rows));
      // On equal dates std::merge takes from the first range, and the earlier rows have the lower
      // numbers, so ties stay in loaded order. Newest first, dates 5, 3 with 5, 4 added give rows
      // 0, 2, 3, 1.
      std::merge(earlier->begin(), earlier->end(), added.begin(), added.end(), std::back_inserter(merged),
                 before);
      sorted_[static_cast<size_t>(sort)] = std::move(merged);
    }
  }
}

// Fills a mutable member from a const method, so even a const lookup writes to the index the first
// time.
void SaveIndex::makeIdIndex() const {
  std::vector<HashedRows::Entry> entries;
  entries.reserve(static_cast<size_t>(size()));
  for (int row = 0; row < size(); ++row)
    entries.push_back({static_cast<uint32_t>(qHash(id(row))), static_cast<uint32_t>(row)});
  // The hashes are cut to 32 bits here and in both lookups alike. Different ids may share one,
  // which is why each lookup also compares the ids themselves.
  idIndex_.emplace(std::move(entries));
}

int SaveIndex::firstRowOf(const QString& wanted) const {
  if (!idIndex_) makeIdIndex();
  const auto row = idIndex_->find(static_cast<uint32_t>(qHash(wanted)),
                                  [&](uint32_t at) { return id(static_cast<int>(at)) == wanted; });
  return row ? static_cast<int>(*row) : -1;
}

int SaveIndex::nextRowOf(int row) const {
  if (row < 0 || row >= size()) return -1;
  if (!idIndex_) makeIdIndex();
  const QString rowID = id(row);
  const auto next = idIndex_->find(
      static_cast<uint32_t>(qHash(rowID)), [&](uint32_t at) { return id(static_cast<int>(at)) == rowID; },
      static_cast<uint32_t>(row));
  return next ? static_cast<int>(*next) : -1;
}

void SaveIndex::addRow(const Bookmark& save) {
  SearchFields fields{foldedCopy(save.title), foldedCopy(save.summary), std::nullopt};
  // One tag beyond ASCII makes copies of all the tags, so a tag has the same position in the
  // copied list as in the save and a place can name it by number.
  if (save.tags && !std::all_of(save.tags->cbegin(), save.tags->cend(), isASCII)) {
    fields.tags.emplace();
    fields.tags->reserve(save.tags->size());
    for (const QString& tag : *save.tags) fields.tags->push_back(tag.toCaseFolded());
  }
  const bool copied = fields.title || fields.summary || fields.tags;
  // The slot is taken before the fields are pushed: the current size of `folded_` is the position
  // they are about to get.
  foldedSlot_.push_back(copied ? static_cast<int>(folded_.size()) : -1);
  if (copied) folded_.push_back(std::move(fields));
}

uint32_t SaveIndex::placeAt(int field, qsizetype offset) {
  // A place the bits cannot hold is stood for by an earlier one, which a search may start at.
  constexpr int kLastField = int(kNowhere >> kOffsetBits) - 1;
  constexpr qsizetype kLastOffset = (qsizetype(1) << kOffsetBits) - 1;
  // The last field is 254, so a tag numbered higher is stood for by the start of field 254. The
  // field bits thus never reach 255, and no real place equals kNowhere.
  if (field > kLastField) return uint32_t(kLastField) << kOffsetBits;
  // Offset 5 in the summary gives 0x01000005. An offset of 2^24 or more becomes 0, the start of
  // its field.
  return uint32_t(field) << kOffsetBits | uint32_t(offset <= kLastOffset ? offset : 0);
}

uint32_t SaveIndex::firstPlace(int row, const FoldedNeedle& needle, CompactText::Scratch& scratch,
                               uint32_t from) const {
  static const SearchFields kNone;
  const int slot = foldedSlot_[static_cast<size_t>(row)];
  const SearchFields& fields = slot >= 0 ? folded_[static_cast<size_t>(slot)] : kNone;
  const Bookmark& save = at(row);
  const int fromField = int(from >> kOffsetBits);
  // The offset in `from` counts only in the field it names; the fields after that one are searched
  // from their start.
  const auto startIn = [&](int field) -> qsizetype {
    return field == fromField ? qsizetype(from & ((uint32_t(1) << kOffsetBits) - 1)) : 0;
  };
  if (fromField <= 0) {
    if (const qsizetype at = indexInFolded(save.title, fields.title, needle, startIn(0), scratch); at >= 0)
      return placeAt(0, at);
  }
  if (fromField <= 1) {
    if (const qsizetype at = indexInFolded(save.summary, fields.summary, needle, startIn(1), scratch);
        at >= 0)
      return placeAt(1, at);
  }
  // With no folded tags the save's own are ASCII, so they can be searched as they stand, but only
  // for an ASCII needle; no other can occur in them.
  const QStringList* tags = fields.tags                     ? &*fields.tags
                            : save.tags && needle.isASCII() ? &*save.tags
                                                            : nullptr;
  if (!tags) return kNowhere;
  // Tag k is field k + 2, so a `from` in field 4 resumes at tag 2, and one in the title or summary
  // at tag 0.
  for (qsizetype k = std::max(0, fromField - 2); k < tags->size(); ++k) {
    const int field = int(std::min<qsizetype>(k + 2, INT_MAX));
    if (const qsizetype at = needle.indexIn(QStringView((*tags)[k]), startIn(field)); at >= 0)
      return placeAt(field, at);
  }
  return kNowhere;
}

const std::vector<char>& SaveIndex::searchMask(const QString& foldedText) {
  // The returned reference is to the member that the next call with a different text replaces, so
  // a caller must not hold it across searches.
  if (lastSearch_ == foldedText) return lastSearchMask_;
  const auto rows = static_cast<size_t>(size());
  // After "save", "save 1" is narrower and typed on, and "ave" is wider. Going from "ave" to
  // "save" is narrower but not typed on, so its rows are searched from their start.
  const bool narrower = lastSearch_ && foldedText.contains(*lastSearch_);
  const bool wider = lastSearch_ && !narrower && lastSearch_->contains(foldedText);
  // Typed on at its end: the text's first occurrence is no earlier than the last text's.
  const bool typedOn = narrower && foldedText.startsWith(*lastSearch_);
  const FoldedNeedle needle(foldedText);
  // Bytes rather than std::vector<bool>, whose packed bits could not be written from several
  // threads at once.
  std::vector<char> mask(rows, 0);
  std::vector<uint32_t> places(rows, 0);
  // Rows are matched on several threads: each reads only its rows and writes only their marks.
  forEachRowChunk(rows, [&](size_t begin, size_t end) {
    CompactText::Scratch scratch;
    for (size_t row = begin; row < end; ++row) {
      // The row keeps place 0, which is not used as a starting point: a later typed-on search
      // skips the rows whose mark is 0.
      if (narrower && !lastSearchMask_[row]) continue;
      if (wider && lastSearchMask_[row]) {
        mask[row] = 1;  // found, where is not known: its place stays the start
        continue;
      }
      const uint32_t place =
          firstPlace(static_cast<int>(row), needle, scratch, typedOn ? lastSearchAt_[row] : 0);
      mask[row] = static_cast<char>(place != kNowhere);
      if (place != kNowhere) places[row] = place;
    }
  });
  // The text, marks and places are replaced together, after the pass that still reads the old
  // ones. They must describe the same search, or the next refinement would skip rows wrongly.
  lastSearch_ = foldedText;
  lastSearchMask_ = std::move(mask);
  lastSearchAt_ = std::move(places);
  return lastSearchMask_;
}

const std::vector<int>& SaveIndex::sortedRows(BookmarkSort sort) {
  // The enum's value is the position in the array of four, so an added order needs a larger array.
  auto& cached = sorted_[static_cast<size_t>(sort)];
  if (cached) return *cached;
  std::vector<int> rows(saves_->size());
  std::iota(rows.begin(), rows.end(), 0);
  const auto& saves = *saves_;
  switch (sort) {
    case BookmarkSort::newest:
      std::stable_sort(rows.begin(), rows.end(),
                       [&](int a, int b) { return saves[size_t(a)].createdAt > saves[size_t(b)].createdAt; });
      break;
    case BookmarkSort::oldest:
      std::stable_sort(rows.begin(), rows.end(),
                       [&](int a, int b) { return saves[size_t(a)].createdAt < saves[size_t(b)].createdAt; });
      break;
    case BookmarkSort::title: {
      const QCollator collator = standardCollator();
      // Collation keys are made once per save and indexed by row, so the sort compares ready keys
      // instead of collating both titles at each comparison.
      std::vector<QCollatorSortKey> keys;
      keys.reserve(saves.size());
      for (const Bookmark& save : saves) keys.push_back(collator.sortKey(save.displayTitle()));
      std::stable_sort(rows.begin(), rows.end(),
                       [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
      break;
    }
    case BookmarkSort::category: {
      const QCollator collator = standardCollator();
      std::vector<QString> texts;
      std::vector<QCollatorSortKey> keys;
      texts.reserve(saves.size());
      keys.reserve(saves.size());
      for (const Bookmark& save : saves) {
        texts.push_back(categoryKey(save));
        keys.push_back(collator.sortKey(texts.back()));
      }
      std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        if (texts[size_t(a)] == texts[size_t(b)])
          return saves[size_t(a)].createdAt > saves[size_t(b)].createdAt;
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
      });
      break;
    }
  }
  cached = std::move(rows);
  return *cached;
}

// A category must match exactly, and a save without one is dropped. A null collection, or one
// without rules, keeps every save, as do the sidebar places that have no case here.
bool sidebarKeeps(const Bookmark& save, const std::optional<SidebarItem>& sidebar,
                  const LibrarySmartCollection* smartCollection) {
  if (!sidebar) return true;
  switch (sidebar->kind) {
    case SidebarItem::Kind::category:
      return save.category && *save.category == sidebar->payload;
    case SidebarItem::Kind::platform:
      return sidebarPlatformKeeps(save, sidebar->payload);
    case SidebarItem::Kind::smartCollection:
      return !smartCollection || std::all_of(smartCollection->rules.cbegin(), smartCollection->rules.cend(),
                                             [&](const auto& rule) { return rule(save); });
    default:
      return true;
  }
}

std::vector<int> visibleSaveRows(SaveIndex& index, const PipelineInputs& inputs,
                                 const std::vector<LibrarySmartCollection>& smartCollections) {
  const LibrarySmartCollection* smart = findSmartCollection(inputs.sidebar, smartCollections);
  // A smart collection whose id is not found does not narrow the list: all saves stay subject to
  // the other filters.
  const bool narrowsBySidebar =
      inputs.sidebar && (inputs.sidebar->kind == SidebarItem::Kind::category ||
                         inputs.sidebar->kind == SidebarItem::Kind::platform || smart != nullptr);
  QStringList platforms(inputs.platforms.cbegin(), inputs.platforms.cend());
  for (QString& name : platforms) name = name.toLower();
  const QString foldedSearch = inputs.searchText.toCaseFolded();
  // An empty search skips the mask altogether. The pointer stays good through the loop because
  // nothing below runs another search.
  const std::vector<char>* searchHits = foldedSearch.isEmpty() ? nullptr : &index.searchMask(foldedSearch);

  // Filter in loaded order (sequential reads of the saves), then walk the sorted order reading
  // only the marks.
  std::vector<char> keep(static_cast<size_t>(index.size()), 0);
  size_t kept = 0;
  for (int row = 0; row < index.size(); ++row) {
    const Bookmark& save = index.at(row);
    if (narrowsBySidebar && !sidebarKeeps(save, inputs.sidebar, smart)) continue;
    // The filters combine as "and", while the names within the category or the platform filter
    // combine as "or". A save without a category fails any category filter.
    if (!inputs.categories.isEmpty() && !(save.category && inputs.categories.contains(*save.category)))
      continue;
    if (!platforms.isEmpty() && std::none_of(platforms.cbegin(), platforms.cend(), [&](const QString& name) {
          return bookmarkMatchesPlatformKey(save, name);
        }))
      continue;
    if (searchHits && !(*searchHits)[size_t(row)]) continue;
    keep[size_t(row)] = 1;
    ++kept;
  }
  std::vector<int> rows;
  rows.reserve(kept);
  // With a sorted order of 2, 0, 1 and marks 1, 0, 1 the result is 2, 0.
  for (int row : index.sortedRows(inputs.sort)) {
    if (keep[size_t(row)]) rows.push_back(row);
  }
  return rows;
}

// Builds an index over a copy of the saves for this one call, so nothing is cached between calls.
// It returns values because row numbers would mean nothing once the index is gone.
std::vector<Bookmark> bookmarksForSidebarSelection(
    const BookmarkRows& saves, const PipelineInputs& inputs,
    const std::vector<LibrarySmartCollection>& smartCollections) {
  SaveIndex index(std::make_shared<const BookmarkRows>(saves));
  std::vector<Bookmark> visible;
  for (int row : visibleSaveRows(index, inputs, smartCollections)) visible.push_back(index.at(row));
  return visible;
}

}  // namespace mivo
