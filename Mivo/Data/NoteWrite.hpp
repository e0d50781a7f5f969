// NoteWrite: one write of a note, made over the note as the writer saw it (its base); the one
// value a write of a note takes, so none goes out without what it started from. `over(remote)`
// lays it on the server's note as it is now, field by field against the base: a field only the
// server changed keeps the server's value and one only this write changed takes this write's.
// Where both changed, the title and the body keep both texts (RecordEdit::mergeField), the tags
// are the server's with this write's additions and removals, the properties merge key by key, the
// links follow the merged body, and anything else takes this write's value. A plain value; any
// thread.
#pragma once

#include <QByteArray>
#include <cstdint>

#include "Data/Note.hpp"
#include "Data/NotePatch.hpp"

namespace mivo {

class NoteWrite {
 public:
  NoteWrite(Note base, const NotePatch& change);

  QString noteId() const { return base_.id(); }
  const Note& base() const { return base_; }
  // The base with every change of this write laid on it.
  const Note& written() const { return written_; }
  // The fields this write changed, with their written values.
  NotePatch change() const;
  // What to send over `remote`, the server's note now; empty when the server holds the write.
  NotePatch over(const Note& remote) const;
  // This write followed by `later`, over the same base.
  NoteWrite then(const NotePatch& later) const;
  // This write without its text (the title, the body and the links read from it).
  NoteWrite beside() const;
  bool isEmpty() const { return fields_ == 0; }

  // The cache's JSON form; decode throws coding::JSONDecodingError.
  QByteArray encodeJSON() const;
  static NoteWrite decodeJSON(const QByteArray& payload);

 private:
  NoteWrite() = default;
  void take(const NotePatch& change);

  Note base_;
  Note written_;
  std::uint32_t fields_ = 0;  // the changed fields, a bit each
};

}  // namespace mivo
