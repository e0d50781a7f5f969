/*
 * Reports the last load error only while no note is held.
 */
#include "Notes/NoteLoadFailure.hpp"

#include "Notes/NoteService.hpp"

namespace mivo {

QString notesLoadFailure(const NoteService& notes) {
  return notes.notes().empty() ? notes.lastErrorText() : QString();
}

}  // namespace mivo
