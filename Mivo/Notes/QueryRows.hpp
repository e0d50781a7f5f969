// QueryRows: the notes and saves that query blocks read, as rows of the core's query language.
// Field keys are lower case and values strings; dates are ISO 8601 in UTC ("2024-05-01T09:30:00Z").
// A note offers title, type (its "type" property, else "note"), pinned, createdat, updatedat,
// tags (joined with spaces) and icon, then each property under its lower-cased key (replacing a
// field of that key); a save offers title, type "bookmark", category, platform (its source's
// name), summary, tags, createdat and url. `QueryRowSet` holds one revision of both lists: made on
// the main thread from copies (of the saves, the published rows shared), its rows built once on
// first use by any thread. Pure otherwise.
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "MivoCore/Records.hpp"

namespace mivo {

namespace QueryRows {
MivoCore::FfiQueryRow noteRow(const Note& note);
MivoCore::FfiQueryRow bookmarkRow(const Bookmark& save);
std::string isoDate(double secondsSince1970);
}  // namespace QueryRows

// One side of the rows (the notes or the saves) at one revision.
template <class Record>
class QueryRowList {
 public:
  using Records = std::conditional_t<std::is_same_v<Record, Bookmark>, BookmarkRows, std::vector<Record>>;
  explicit QueryRowList(Records records) : records_(std::move(records)) {}
  // Thread-safe; built on the first call.
  const std::vector<MivoCore::FfiQueryRow>& rows() const;

 private:
  Records records_;
  mutable std::once_flag built_;
  mutable std::vector<MivoCore::FfiQueryRow> rows_;
};

// The rows of one revision of the notes and the saves; archived notes are left out.
class QueryRowSet {
 public:
  QueryRowSet(std::shared_ptr<const QueryRowList<Note>> notes,
              std::shared_ptr<const QueryRowList<Bookmark>> saves)
      : notes_(std::move(notes)), saves_(std::move(saves)) {}
  // The rows a query of `source` reads: notes, saves, or the notes then the saves. Thread-safe.
  const std::vector<MivoCore::FfiQueryRow>& rows(MivoCore::FfiQuerySource source) const;

 private:
  std::shared_ptr<const QueryRowList<Note>> notes_;
  std::shared_ptr<const QueryRowList<Bookmark>> saves_;
  mutable std::once_flag joined_;
  mutable std::vector<MivoCore::FfiQueryRow> all_;
};

}  // namespace mivo
