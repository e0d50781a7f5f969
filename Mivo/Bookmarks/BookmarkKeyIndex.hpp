// BookmarkKeyIndex: the saves of one list found by any key a save is known by
// (Bookmark::identityKeys) by a search of the keys' hashes, without copying the keys: each key's
// hash and its row (HashedRows), the keys read back from the rows: eight bytes a key. Made for one list,
// which every lookup is handed again; once the list changes it is made anew (a lookup in a changed list
// checks the row it finds, so it may miss a save but never gives another). One thread at a time.
#pragma once

#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Bookmarks/BookmarkRows.hpp"
#include "Data/HashedRows.hpp"

namespace mivo {

class BookmarkKeyIndex {
 public:
  BookmarkKeyIndex() = default;
  explicit BookmarkKeyIndex(const BookmarkRows& rows);

  // Whether the index was made (and still stands for a list of this many rows).
  bool isMadeFor(const BookmarkRows& rows) const { return made_ && rows.size() == rows_; }
  // The first row of `rows` (the list the index was made of) known by `key`.
  std::optional<std::size_t> find(const BookmarkRows& rows, QStringView key) const;

 private:
  HashedRows keys_;
  std::size_t rows_ = 0;
  bool made_ = false;
};

}  // namespace mivo
