// NotesSearchDomain: keeps the search index's notes domain in step with the published list,
// rebuilt whole (archived notes left out) after a quiet moment once the list changed. Owned by
// NoteService; main thread only.
#pragma once

#include <QObject>
#include <QTimer>

namespace mivo {

class PublishedNotes;
class SearchIndex;

inline constexpr const char* kNotesSearchDomain = "notes";

class NotesSearchDomain : public QObject {
  Q_OBJECT
 public:
  // `delayMs`: the quiet time before a rebuild.
  NotesSearchDomain(const PublishedNotes& list, SearchIndex& index, int delayMs);

  // Rebuilds the domain now (the quiet time's end).
  void rebuild();
  // Drops a rebuild that waits.
  void stop() { timer_.stop(); }

 private:
  const PublishedNotes& list_;
  SearchIndex& index_;
  QTimer timer_;
};

}  // namespace mivo
