// The visible saves: the loaded saves narrowed by the sidebar selection, the category and platform
// filters and the search text, in the chosen order. `SaveIndex` holds what one snapshot of the
// loaded saves needs for that (the folded search texts that plain ASCII matching cannot stand
// for, collation keys, the full list sorted once per order), so that each recomputation is two linear passes
// (a filter pass in loaded order, then a walk of the cached sorted order): the stable sort of a subset equals
// the subset of the stable sort of the whole list. A search's pass shares its rows out to a few
// helper threads for its duration. Main thread; a SaveIndex is not shared across threads.
#pragma once

#include <QCollatorSortKey>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/HashedRows.hpp"
#include "Library/FoldedNeedle.hpp"
#include "Library/LibraryTypes.hpp"

namespace mivo {

using SaveSnapshot = std::shared_ptr<const BookmarkRows>;

// A rule-based collection as the pipeline needs it: each rule is a test of one save.
struct LibrarySmartCollection {
  QString id;
  QString name;
  std::vector<std::function<bool(const Bookmark&)>> rules;
};

struct PipelineInputs {
  std::optional<SidebarItem> sidebar;
  QSet<QString> categories;
  QSet<QString> platforms;
  QString searchText;
  BookmarkSort sort = BookmarkSort::newest;
};

class SaveIndex {
 public:
  explicit SaveIndex(SaveSnapshot saves);
  // The same, when the first `head` saves of `saves` are the first `head` of `previous`'s and
  // the last `tail` its last `tail`, unchanged: what `previous` knows of them is taken over
  // instead of worked out again.
  SaveIndex(SaveSnapshot saves, const SaveIndex& previous, int head, int tail);

  const SaveSnapshot& snapshot() const { return saves_; }
  int size() const { return static_cast<int>(saves_->size()); }
  const Bookmark& at(int row) const { return (*saves_)[static_cast<size_t>(row)]; }
  QString id(int row) const { return at(row).id(); }
  // The first row holding the save with this id, or -1; nextRowOf gives the next row of the same
  // id (a list may hold a save twice), or -1. An index of the ids is made on the first call, so
  // a lookup costs a search of the rows' hashes, not a pass over the rows.
  int firstRowOf(const QString& id) const;
  int nextRowOf(int row) const;
  // True when the folded search text occurs in the title, the summary or one of the tags.
  bool searchMatches(int row, const FoldedNeedle& needle) const {
    CompactText::Scratch scratch;
    return firstPlace(row, needle, scratch) != kNowhere;
  }
  // searchMatches for every row. Typing refines the last answer: a longer text can only match
  // rows the shorter one matched, and a shorter text matches every row the longer one did; a text
  // typed on at its end first occurs in a row no earlier than the text before it did.
  const std::vector<char>& searchMask(const QString& foldedText);
  // Every row of the snapshot, stably sorted by the order; computed on first use.
  const std::vector<int>& sortedRows(BookmarkSort sort);

 private:
  // A save's text is matched in place, ignoring case, when it is ASCII (folding it changes only
  // letters' case); a folded copy is kept only of the others. Tags: folded copies of all, or
  // none when every tag is ASCII. Only the rows with a copy have an entry, found through the
  // row's slot (a plain lookup: a search reads it for every row).
  struct SearchFields {
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QStringList> tags;
  };

  // A place in a row's texts: the field (0 the title, 1 the summary, 2 + k the k-th tag) in the
  // high bits, the offset in it in the low ones. Places order as the fields are searched.
  static constexpr int kOffsetBits = 24;
  static constexpr uint32_t kNowhere = UINT32_MAX;
  static uint32_t placeAt(int field, qsizetype offset);
  // Where the needle first occurs in the row at or after the place `from`, or kNowhere; a coded
  // title or summary is read through `scratch`.
  uint32_t firstPlace(int row, const FoldedNeedle& needle, CompactText::Scratch& scratch,
                      uint32_t from = 0) const;
  void addRow(const Bookmark& save);

  SaveSnapshot saves_;
  std::vector<int> foldedSlot_;  // per row: its entry in folded_, or -1
  std::vector<SearchFields> folded_;
  std::array<std::optional<std::vector<int>>, 4> sorted_;
  std::optional<QString> lastSearch_;
  std::vector<char> lastSearchMask_;
  // Per row the last search text matched: a place at or before its first occurrence.
  std::vector<uint32_t> lastSearchAt_;
  // The ids' index, made on the first lookup: each row under its id's hash (the ids themselves
  // are read from the rows, not copied), eight bytes a row.
  void makeIdIndex() const;
  mutable std::optional<HashedRows> idIndex_;
};

// True when the save stays under the sidebar selection.
bool sidebarKeeps(const Bookmark& save, const std::optional<SidebarItem>& sidebar,
                  const LibrarySmartCollection* smartCollection);

// The rows of the index that are visible, in display order.
std::vector<int> visibleSaveRows(SaveIndex& index, const PipelineInputs& inputs,
                                 const std::vector<LibrarySmartCollection>& smartCollections);

// The same as a list of saves (for callers that want values).
std::vector<Bookmark> bookmarksForSidebarSelection(
    const BookmarkRows& saves, const PipelineInputs& inputs,
    const std::vector<LibrarySmartCollection>& smartCollections = {});

}  // namespace mivo
