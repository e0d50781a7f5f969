// NoteWrites: creates, patches, archives, restores and deletes notes on the server, and lays each
// answer on the published list and the cache. Every patch is a NoteWrite over the note as the list
// shows it: sent straight over that version ("ifUpdatedAt"), and where the server's note moved on,
// laid on it field by field and sent over the newer version. Archive, restore and other patches of
// a listed note fall back to the core's offline outbox (at once while the application quits, or
// while an earlier change of the note waits there), deletion always goes there; a queued change
// is kept in the ledger with the note it was made over, its text shown over what loads read.
// Below it: the published list, the ledger and the feed (whose loads it tells of its writes).
// Owned by NoteService; main thread only; blocking work runs on the request client's pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <optional>

#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "Data/NotePatch.hpp"
#include "Data/NoteWrite.hpp"
#include "Data/OutsideWaits.hpp"

namespace mivo {

class BookmarkSQLiteStore;
class NoteFeed;
class PendingCreates;
class PendingSaves;
class PublishedNotes;
class UnsentNoteLedger;
class V2ProductionAPIClient;
class V2ProfileDataAPI;

// A version as the server's precondition "ifUpdatedAt" takes it: ISO 8601 in UTC with milliseconds.
QString versionText(double epochSeconds);

class NoteWrites : public QObject {
  Q_OBJECT
 public:
  struct Dependencies {
    V2ProfileDataAPI& api;
    V2ProductionAPIClient& client;
    BookmarkSQLiteStore& cache;
    PublishedNotes& list;
    UnsentNoteLedger& ledger;
    NoteFeed& feed;
    std::function<BookmarkRows()> bookmarks;
    std::function<double()> now;
    PendingSaves* saves = nullptr;
    PendingCreates* creates = nullptr;
    OutsideWaits::Ref waits;  // the owner's, whose end ends a create's wait for the server
  };

  explicit NoteWrites(Dependencies deps);

  // See NoteService for each.
  QCoro::Task<QString> create(QString title, QString body, std::optional<QString> clientRequestId);
  QCoro::Task<void> patch(QString id, NotePatch change);
  QCoro::Task<std::optional<double>> patchIfUnchanged(QString id, NotePatch change, double ifUpdatedAt);
  QCoro::Task<void> archive(QString id);
  QCoro::Task<void> restore(QString id);
  QCoro::Task<void> remove(QString id);
  QCoro::Task<void> repairOutgoingLinks();
  void upsertLocal(Note note);
  QCoro::Task<void> persistToCache(Note note);
  // The same, a failure of the cache left unsaid.
  QCoro::Task<void> persistQuietly(Note note);
  // `write` laid on the server's note as it is now and sent over that version; throws
  // NoteConflict when the server keeps moving on (or lost the note).
  QCoro::Task<Note> mergedOverServer(NoteWrite write);

 private:
  // The write of `change` over the note as the list shows it.
  NoteWrite writeOver(const QString& id, const NotePatch& change) const;
  // `write` sent over its base's version, or `ifUpdatedAt` (the caller's, refused as a conflict).
  QCoro::Task<std::optional<double>> patchNote(NoteWrite write, std::optional<double> ifUpdatedAt);
  // The server's version of the note when it holds the text this application last wrote.
  QCoro::Task<std::optional<double>> ownNewerVersion(QString id);

  Dependencies deps_;
};

}  // namespace mivo
