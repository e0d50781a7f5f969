// NoteService: the application's one store of the current account's notes, the façade over the
// parts its data flows through. Each part is its own class with its own contract; the service
// owns them, declared lowest first, each using only those below it:
//
//   PublishedNotes      the published list every view reads, newest `updatedAt` first
//   UnsentNoteLedger    the texts and changes waiting in the outbox, the texts last written
//   NoteFeed            the cache warm-up and the paged loads into the list
//   NoteWrites          creates, patches (each a NoteWrite over the note as listed), archive,
//                       restore and delete
//   RefusedNoteChanges  the queued changes the server refused: sent again, or kept as a copy
//   NotesSearchDomain   the search index's notes domain, following the list
//
// Data is handed down and signals go up; no part calls one above it. Main thread only; blocking
// work runs on the request client's pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "Data/NotePatch.hpp"
#include "Data/NoteWrite.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Notes/NoteFeed.hpp"
#include "Notes/NoteWrites.hpp"
#include "Notes/NotesSearchDomain.hpp"
#include "Notes/PublishedNotes.hpp"
#include "Notes/RefusedNoteChanges.hpp"
#include "Notes/UnsentNoteLedger.hpp"

namespace mivo {

class V2ProfileDataAPI;
class V2ProductionAPIClient;
class BookmarkSQLiteStore;
class SearchIndex;
class PendingCreates;
class PendingSaves;

class NoteService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
  Q_PROPERTY(int count READ count NOTIFY notesChanged)

 public:
  struct Dependencies {
    V2ProfileDataAPI& api;
    V2ProductionAPIClient& client;  // the offline mutation path and the current account
    BookmarkSQLiteStore& cache;
    SearchIndex& searchIndex;
    std::function<BookmarkRows()> bookmarks;  // the saves links resolve against
    std::function<double()> now = nullptr;    // seconds since 1970; the system clock when null
    int searchIndexDelayMs = 1000;            // quiet time before the notes domain is rebuilt
    // Counts every patch until it reached the server or the outbox; none in tests.
    PendingSaves* saves = nullptr;
    // Where a create waits for the user's own server when it gave no answer; none: not at all.
    PendingCreates* creates = nullptr;
  };

  static constexpr double kRefreshTTL = NoteFeed::kRefreshTTL;
  static constexpr int kPageSize = NoteFeed::kPageSize;
  static constexpr std::size_t kMaxListedRecords = NoteFeed::kMaxListedRecords;
  static constexpr int kCachedRecordLimit = NoteFeed::kCachedRecordLimit;

  explicit NoteService(Dependencies deps, QObject* parent = nullptr);
  ~NoteService() override;

  const std::vector<Note>& notes() const { return list_.notes(); }
  int count() const { return static_cast<int>(list_.notes().size()); }
  bool isLoading() const { return feed_.isLoading(); }
  const std::optional<QString>& lastError() const { return feed_.lastError(); }
  QString lastErrorText() const { return feed_.lastError().value_or(QString()); }
  std::optional<double> lastRefreshedAt() const { return feed_.lastRefreshedAt(); }
  BookmarkRows bookmarks() const { return deps_.bookmarks(); }
  double now() const;

  // Starts a load unless one runs or (unforced) the list is fresh. Returns at once.
  Q_INVOKABLE void refresh(bool force = false) { feed_.refresh(force); }
  // Awaits the running load, if any (tests and callers that need the loaded list). Throws
  // ServiceClosed when `callerWaits` (the caller's owner's) or this service end first.
  QCoro::Task<void> waitForLoad(OutsideWaits::Ref callerWaits = {}) {
    return feed_.waitForLoad(std::move(callerWaits));
  }
  // In self-host mode, starts listening for the enrichment worker's note changes (once).
  void startSelfHostPolling() { feed_.startSelfHostPolling(); }
  // Forgets the list, drops the running load's results and stops listening.
  void reset();
  // While no server answers (the local server starts or is away): publishes the cached notes
  // over an empty list, not refreshed (lastRefreshedAt stays none). Never throws.
  QCoro::Task<void> showCached() { return feed_.showCached(); }
  // reset() unless the list is what the cache showed for `owner` while no server answered: a
  // refresh then replaces it with the server's.
  void resetUnlessOwnedBy(const std::optional<QString>& owner);

  std::optional<Note> note(const QString& id) const { return list_.note(id); }
  // Until note `id` is listed (came), `limit` passes (timedOut) or this service goes (ended: its
  // destruction resumes the waiting coroutine first).
  QCoro::Task<SignalWait> untilListed(QString id, std::chrono::milliseconds limit);
  void upsertLocal(Note note) { writes_.upsertLocal(std::move(note)); }
  // Writes the note through to the cache of the current account; throws the cache's error.
  QCoro::Task<void> persistToCache(Note note) { return writes_.persistToCache(std::move(note)); }

  // Throws the create request's error. Returns the new note's id after the link repair. The same
  // `clientRequestId` sent again answers the note the first request made, if it made one; without
  // one the call makes its own. A send the user's own server did not answer is sent again with it
  // once the server answers (`creates`), the wait told in the window.
  QCoro::Task<QString> create(QString title, QString body,
                              std::optional<QString> clientRequestId = std::nullopt) {
    return writes_.create(std::move(title), std::move(body), std::move(clientRequestId));
  }
  QCoro::Task<void> archive(QString id) { return writes_.archive(std::move(id)); }
  QCoro::Task<void> restore(QString id) { return writes_.restore(std::move(id)); }
  // Through the offline outbox only; throws the mutation path's error.
  QCoro::Task<void> remove(QString id) { return writes_.remove(std::move(id)); }
  // Patches the stored links of every note whose computed links differ; never throws.
  QCoro::Task<void> repairOutgoingLinks() { return writes_.repairOutgoingLinks(); }
  // PATCH "notes/<id>" with `change` straight, over the version of the note the list shows
  // ("ifUpdatedAt"); when the server's note moved on since, the change is laid on it field by field
  // (NoteWrite) and sent over that version. Through the outbox at once while the application quits,
  // or while an earlier change of the note waits there; on failure of a listed note through the
  // outbox, then the change laid on the local copy (with updatedAt now, but a text change keeps
  // the server's version it was made on). A queued change the server refuses for a newer version
  // is laid on that version and sent again (a queued text: see queuedTextRefused).
  // Publishes and caches the result (with the sent strings of a text the server answers unchanged,
  // so that a long body is held once); throws the straight error for an unlisted note (sent with
  // no version: nothing of it was shown), else the outbox's error, NoteConflict when the server
  // kept moving on.
  QCoro::Task<void> patch(QString id, NotePatch change) {
    return writes_.patch(std::move(id), std::move(change));
  }
  // The same over the version the change started from: the PATCH, straight or queued, carries
  // "ifUpdatedAt" (`ifUpdatedAt`, seconds since 1970). A straight refusal throws NoteConflict,
  // with nothing queued, unless the server's newer version holds the text this application last
  // wrote (its own queued change, sent meanwhile): then it is sent again over that version.
  // Answers the server's new updatedAt, or nothing when the change went through the outbox.
  QCoro::Task<std::optional<double>> patchIfUnchanged(QString id, NotePatch change, double ifUpdatedAt) {
    return writes_.patchIfUnchanged(std::move(id), std::move(change), ifUpdatedAt);
  }

  // Rebuilds the notes domain of the search index now (the debounce's end).
  void rebuildSearchIndex() { index_.rebuild(); }

  // Whether a text of the note waits in the outbox.
  bool hasUnsentText(const QString& id) const { return ledger_.hasText(id); }
  // The title a refused text is kept under, at `when` in local time.
  static QString conflictCopyTitle(const QString& title, const QDateTime& when) {
    return RefusedNoteChanges::conflictCopyTitle(title, when);
  }

 public Q_SLOTS:
  // The self-host enrichment worker changed notes on the server.
  void selfHostNotesDidChange();

 Q_SIGNALS:
  void notesChanged();
  void isLoadingChanged();
  void lastErrorChanged();
  // The server refused a queued text of note `id` for a version written elsewhere; the text is
  // kept as the note `copyId` titled `copyTitle`.
  void queuedTextRefused(const QString& id, const QString& copyId, const QString& copyTitle);

 private:
  Dependencies deps_;
  // Declared lowest first: a part is made after, and destroyed before, the parts it uses.
  PublishedNotes list_;
  UnsentNoteLedger ledger_;
  NoteFeed feed_;
  NoteWrites writes_;
  RefusedNoteChanges refused_;
  NotesSearchDomain index_;
};

}  // namespace mivo
