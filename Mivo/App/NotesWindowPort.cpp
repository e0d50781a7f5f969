/*
 * Forwards the window's requests for notes to the store and the daily-note service, and merges the
 * store's three change signals into one, after which a listener reads the state again.
 */
#include "App/NotesWindowPort.hpp"

#include <QTime>

#include "Notes/DailyNoteService.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

NotesWindowPort::NotesWindowPort(NoteService& store, DailyNoteService& daily, QObject* parent)
    : NotesPort(parent), store_(store), daily_(daily) {
  connect(&store_, &NoteService::notesChanged, this, &NotesPort::changed);
  connect(&store_, &NoteService::isLoadingChanged, this, &NotesPort::changed);
  connect(&store_, &NoteService::lastErrorChanged, this, &NotesPort::changed);
}

const std::vector<Note>& NotesWindowPort::notes() const { return store_.notes(); }

bool NotesWindowPort::isLoading() const { return store_.isLoading(); }

std::optional<QString> NotesWindowPort::lastError() const { return store_.lastError(); }

void NotesWindowPort::resetUnlessOwnedBy(const std::optional<QString>& owner) {
  store_.resetUnlessOwnedBy(owner);
}

// Nothing is awaited or handed back: what the store returns is dropped at the end of the call, and
// the window learns of the notes through changed.
void NotesWindowPort::showCached() { auto show = store_.showCached(); }

void NotesWindowPort::refresh(bool force) { store_.refresh(force); }

// Asked for 3 March at 14:05, it passes on 3 March 14:05, whatever day it is today.
QCoro::Task<std::optional<QString>> NotesWindowPort::openOrCreateDailyNote(QDate date) {
  // The day the window asks for, at the current time of day (the key is the local date).
  co_return co_await daily_.openOrCreate(QDateTime(date, QTime::currentTime()));
}

}  // namespace mivo
