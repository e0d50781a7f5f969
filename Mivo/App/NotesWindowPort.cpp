#include "App/NotesWindowPort.hpp"

#include <QTime>

#include "Notes/DailyNoteService.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

namespace {

QDateTime fromEpoch(double seconds) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0));
}

MainWindowNote windowNote(const Note& note) {
  MainWindowNote out;
  out.id = note.id();
  out.title = note.title;
  out.body = note.body;
  out.icon = note.icon.value_or(QString());
  out.tags = note.tags;
  out.pinned = note.pinned;
  out.updatedAt = fromEpoch(note.updatedAt);
  if (note.archivedAt) out.archivedAt = fromEpoch(*note.archivedAt);
  for (auto it = note.properties.begin(); it != note.properties.end(); ++it)
    out.properties.insert(it.key(), it.value());
  return out;
}

}  // namespace

NotesWindowPort::NotesWindowPort(NoteService& store, DailyNoteService& daily, QObject* parent)
    : NotesPort(parent), store_(store), daily_(daily) {
  connect(&store_, &NoteService::notesChanged, this, &NotesWindowPort::rebuild);
  connect(&store_, &NoteService::isLoadingChanged, this, &NotesPort::changed);
  connect(&store_, &NoteService::lastErrorChanged, this, &NotesPort::changed);
  rebuild();
}

bool NotesWindowPort::isLoading() const { return store_.isLoading(); }

std::optional<QString> NotesWindowPort::lastError() const { return store_.lastError(); }

void NotesWindowPort::reset() { store_.reset(); }

void NotesWindowPort::refresh(bool force) { store_.refresh(force); }

QCoro::Task<std::optional<QString>> NotesWindowPort::openOrCreateDailyNote(QDate date) {
  // The day the window asks for, at the current time of day (the key is the local date).
  co_return co_await daily_.openOrCreate(QDateTime(date, QTime::currentTime()));
}

void NotesWindowPort::rebuild() {
  notes_.clear();
  notes_.reserve(store_.notes().size());
  for (const Note& note : store_.notes()) notes_.push_back(windowNote(note));
  Q_EMIT changed();
}

}  // namespace mivo
