/*
 * Keeps the notes in memory and emits `changed` after a write. `upsert` sorts again, while
 * `publish` keeps the order it is given, so its caller sorts first.
 */
#include "Notes/PublishedNotes.hpp"

#include <algorithm>

namespace mivo {

void PublishedNotes::sortNewestFirst(std::vector<Note>& notes) {
  // Stable: notes with equal `updatedAt` keep their order, so an upserted note lands after its
  // ties.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return a.updatedAt > b.updatedAt; });
}

std::optional<Note> PublishedNotes::note(const QString& id) const {
  for (const Note& note : notes_) {
    if (note.id() == id) return note;
  }
  return std::nullopt;
}

void PublishedNotes::publish(std::vector<Note> notes) {
  notes_ = std::move(notes);
  Q_EMIT changed();
}

void PublishedNotes::upsert(Note note) {
  const QString id = note.id();
  std::erase_if(notes_, [&id](const Note& n) { return n.id() == id; });
  notes_.push_back(std::move(note));
  sortNewestFirst(notes_);
  Q_EMIT changed();
}

bool PublishedNotes::remove(const QString& id) {
  const auto removed = std::erase_if(notes_, [&id](const Note& n) { return n.id() == id; });
  if (removed > 0) Q_EMIT changed();
  return removed > 0;
}

void PublishedNotes::clear() {
  // Clearing an empty list emits nothing, which spares the views a reload.
  if (notes_.empty()) return;
  notes_.clear();
  Q_EMIT changed();
}

}  // namespace mivo
