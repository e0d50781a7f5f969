// BookmarkKeyIndex: the saves of one list found by any key a save is known by
// (Bookmark::identityKeys) in constant time, without copying the keys: an open table of each
// key's hash and the first row known by it, the keys read back from the rows: 16 to 32 bytes
// a key. Made for one list, which every lookup is handed again; once the list changes it is
// made anew (a lookup in a changed list checks the row it finds, so it may miss a save but never
// gives another). One thread at a time.
#pragma once

#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

class BookmarkKeyIndex {
 public:
  BookmarkKeyIndex() = default;
  explicit BookmarkKeyIndex(const BookmarkRows& rows);

  // Whether the index was made (and still stands for a list of this many rows).
  bool isMadeFor(const BookmarkRows& rows) const { return !slots_.empty() && rows.size() == rows_; }
  // The first row of `rows` (the list the index was made of) known by `key`.
  std::optional<std::size_t> find(const BookmarkRows& rows, QStringView key) const;

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t row = kEmpty;
  };
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  std::vector<Slot> slots_;
  std::size_t rows_ = 0;
};

}  // namespace mivo
