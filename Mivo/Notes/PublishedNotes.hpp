// PublishedNotes: the published list of the current account's notes that every view reads,
// archived ones included, newest `updatedAt` first. The feed publishes into it and the writes
// lay their answers on it; every other part reads it. Owned by NoteService; main thread only.
#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "Data/Note.hpp"

namespace mivo {

class PublishedNotes : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const std::vector<Note>& notes() const { return notes_; }
  std::optional<Note> note(const QString& id) const;
  void publish(std::vector<Note> notes);
  // Puts `note` in the list, over the copy of the same id.
  void upsert(Note note);
  // Whether a note of that id was taken out.
  bool remove(const QString& id);
  void clear();

  static void sortNewestFirst(std::vector<Note>& notes);

 Q_SIGNALS:
  void changed();

 private:
  std::vector<Note> notes_;
};

}  // namespace mivo
