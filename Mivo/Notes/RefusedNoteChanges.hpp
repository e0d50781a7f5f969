// RefusedNoteChanges: what becomes of the queued changes the server refused for a newer version
// of their note. A text sent again over a version holding this application's own earlier text,
// else kept as a conflict copy (`queuedTextRefused`); the rest of each change laid on the server's
// note as it is now and sent again. Runs when the outbox reports refusals and after each load while
// the ledger holds anything. Above the writes, the feed, the ledger and the list, which it uses;
// nothing below calls it. Owned by NoteService; main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>

namespace mivo {

class NoteFeed;
class NoteWrites;
class PublishedNotes;
class UnsentNoteLedger;
class V2ProductionAPIClient;
class V2ProfileDataAPI;

class RefusedNoteChanges : public QObject {
  Q_OBJECT
 public:
  struct Dependencies {
    V2ProfileDataAPI& api;
    V2ProductionAPIClient& client;
    PublishedNotes& list;
    UnsentNoteLedger& ledger;
    NoteFeed& feed;
    NoteWrites& writes;
  };

  explicit RefusedNoteChanges(Dependencies deps);

  // The title a refused text is kept under, at `when` in local time.
  static QString conflictCopyTitle(const QString& title, const QDateTime& when);

 Q_SIGNALS:
  // The server refused a queued text of note `id` for a version written elsewhere; the text is
  // kept as the note `copyId` titled `copyTitle`.
  void queuedTextRefused(const QString& id, const QString& copyId, const QString& copyTitle);

 private:
  QCoro::Task<void> keep();

  Dependencies deps_;
  bool keeping_ = false;
};

}  // namespace mivo
