// NoteService: the application's one store of the current account's notes, archived ones
// included, newest `updatedAt` first. Publishes the cached notes (collection "notes") before the
// server answers, then every page of the server's notes (loadRecordList; a cut-short answer only
// adds and updates); a load captures the account and a generation at its start and publishes
// nothing when either changed meanwhile (reset, sign-out, account switch). At most one load
// runs; an unforced refresh loads at most once per 120 s. Once the server has answered, a reload
// shows no cached notes; the service's own writes and deletions stay over the older copies of
// the loads that read the server before them (RecordListRuns), a deletion the outbox keeps until
// the server's listing has let the note go.
// Creates, archives, restores and deletes notes on the server; archive, restore and other
// patches of a listed note fall back to the core's offline outbox, deletion always goes there.
// Every patch carries the note it was made over; a queued one its version, and the change is kept
// (cache collection "unsentNoteWrites") to be laid on the server's newer version should the server
// refuse it. The text of a note whose change waits in the
// outbox is kept (cache collection "unsentNoteTexts") and shown over what a load reads until the
// server holds it, and the note's later writes join the queued one. When the server refuses a
// queued text for a newer version, the text is kept as a conflict copy (`queuedTextRefused`).
// Keeps the search index's notes domain in step, rebuilt whole after a quiet moment.
// Main thread only; blocking work runs on the request client's pool.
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
#include "Data/RecordListLoader.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

class V2ProfileDataAPI;
class V2ProductionAPIClient;
class BookmarkSQLiteStore;
class SearchIndex;
class PendingCreates;
class PendingSaves;

inline constexpr const char* kNotesCollection = "notes";
inline constexpr const char* kNotesSearchDomain = "notes";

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

  static constexpr double kRefreshTTL = 120;
  static constexpr int kPageSize = 100;
  static constexpr std::size_t kMaxListedRecords = 100000;
  static constexpr int kCachedRecordLimit = 1000;

  explicit NoteService(Dependencies deps, QObject* parent = nullptr);
  ~NoteService() override;

  const std::vector<Note>& notes() const { return notes_; }
  int count() const { return static_cast<int>(notes_.size()); }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& lastError() const { return lastError_; }
  QString lastErrorText() const { return lastError_.value_or(QString()); }
  std::optional<double> lastRefreshedAt() const { return lastRefreshedAt_; }
  BookmarkRows bookmarks() const { return deps_.bookmarks(); }
  double now() const;

  // Starts a load unless one runs or (unforced) the list is fresh. Returns at once.
  Q_INVOKABLE void refresh(bool force = false);
  // Awaits the running load, if any (tests and callers that need the loaded list). Throws
  // ServiceClosed when `callerWaits` (the caller's owner's) or this service end first.
  QCoro::Task<void> waitForLoad(OutsideWaits::Ref callerWaits = {});
  // In self-host mode, starts listening for the enrichment worker's note changes (once).
  void startSelfHostPolling();
  // Forgets the list, drops the running load's results and stops listening.
  void reset();

  std::optional<Note> note(const QString& id) const;
  // Until note `id` is listed (came), `limit` passes (timedOut) or this service goes (ended: its
  // destruction resumes the waiting coroutine first).
  QCoro::Task<SignalWait> untilListed(QString id, std::chrono::milliseconds limit);
  void upsertLocal(Note note);
  // Writes the note through to the cache of the current account; throws the cache's error.
  QCoro::Task<void> persistToCache(Note note);

  // Throws the create request's error. Returns the new note's id after the link repair. The same
  // `clientRequestId` sent again answers the note the first request made, if it made one; without
  // one the call makes its own. A send the user's own server did not answer is sent again with it
  // once the server answers (`creates`), the wait told in the window.
  QCoro::Task<QString> create(QString title, QString body,
                              std::optional<QString> clientRequestId = std::nullopt);
  QCoro::Task<void> archive(QString id);
  QCoro::Task<void> restore(QString id);
  // Through the offline outbox only; throws the mutation path's error.
  QCoro::Task<void> remove(QString id);
  // Patches the stored links of every note whose computed links differ; never throws.
  QCoro::Task<void> repairOutgoingLinks();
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
  QCoro::Task<void> patch(QString id, NotePatch change);
  // The same over the version the change started from: the PATCH, straight or queued, carries
  // "ifUpdatedAt" (`ifUpdatedAt`, seconds since 1970). A straight refusal throws NoteConflict,
  // with nothing queued, unless the server's newer version holds the text this application last
  // wrote (its own queued change, sent meanwhile): then it is sent again over that version.
  // Answers the server's new updatedAt, or nothing when the change went through the outbox.
  QCoro::Task<std::optional<double>> patchIfUnchanged(QString id, NotePatch change, double ifUpdatedAt);

  // Rebuilds the notes domain of the search index now (the debounce's end).
  void rebuildSearchIndex();

  // Whether a text of the note waits in the outbox.
  bool hasUnsentText(const QString& id) const { return unsent_.contains(id); }
  // The title a refused text is kept under, at `when` in local time.
  static QString conflictCopyTitle(const QString& title, const QDateTime& when);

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
  static constexpr int kMergeAttempts = 3;

  // The write of `change` over the note as the list shows it.
  NoteWrite writeOver(const QString& id, const NotePatch& change) const;
  // `write` sent over its base's version, or `ifUpdatedAt` (the caller's, refused as a conflict).
  QCoro::Task<std::optional<double>> patchNote(NoteWrite write, std::optional<double> ifUpdatedAt);
  // The server's note `id` as a load started now reads it; none when it lists no such note.
  QCoro::Task<std::optional<Note>> serverCopy(QString id);
  // `write` laid on the server's note as it is now and sent over that version; throws
  // NoteConflict when the server keeps moving on (or lost the note).
  QCoro::Task<Note> mergedOverServer(NoteWrite write);
  // Keeps the server's copies a write waits for, and lets go of queued writes the server holds.
  void readServerCopies(const std::vector<Note>& page);
  QCoro::Task<void> rememberQueuedWrite(NoteWrite write);
  QCoro::Task<void> forgetQueuedWrite(QString id);

  // A note's text as this application wrote it; `base` the server's version it was made on, and
  // `prior` the text this application had written before it (its own, should the server hold it).
  struct WrittenText {
    QString title;
    QString body;
    double base = 0;
    QString priorTitle;
    QString priorBody;
  };
  // Whether the note's title and body are a text this application wrote last.
  bool isOwnText(const QString& id, const Note& note) const;

  // The unsent texts of the current account, read from the cache once per account.
  QCoro::Task<void> loadUnsent();
  QCoro::Task<void> rememberUnsent(QString id, WrittenText text);
  QCoro::Task<void> forgetUnsent(QString id);
  // Lays the unsent texts over `notes`, first forgetting those the server's copies hold.
  void overlayUnsent(std::vector<Note>& notes, bool fromServer);
  // Every unsent text the server refused: sent again over a version holding this application's
  // own earlier text, else kept as a conflict copy.
  QCoro::Task<void> keepRefusedTexts();
  // The server's version of the note when it holds the text this application last wrote.
  QCoro::Task<std::optional<double>> ownNewerVersion(QString id);

  struct LoadGuard {
    quint64 generation;
    std::optional<QString> account;
  };

  void startLoad();
  bool stillCurrent(const LoadGuard& guard) const { return loads_.isCurrent(guard.generation); }
  void publish(std::vector<Note> notes);
  void setLoading(bool loading);
  void setLastError(std::optional<QString> error);
  void scheduleSearchIndex();
  QCoro::Task<void> persistQuietly(Note note);

  Dependencies deps_;
  std::vector<Note> notes_;
  bool isLoading_ = false;
  std::optional<QString> lastError_;
  bool polling_ = false;
  std::optional<double> lastRefreshedAt_;
  QTimer indexTimer_;
  QHash<QString, WrittenText> unsent_;      // texts waiting in the outbox, by note id
  std::optional<QString> unsentOwner_;      // the account `unsent_` was read for
  QHash<QString, WrittenText> written_;     // the text this application last wrote, by note id
  QHash<QString, Note> serverCopies_;       // the server's copies of notes shown with an unsent text
  QHash<QString, NoteWrite> queuedWrites_;  // changes waiting in the outbox, by note id
  QSet<QString> wanted_;                    // notes whose server copy a write waits for
  QHash<QString, Note> fetched_;            // and those copies, as the last load read them
  bool keepingRefused_ = false;
  RecordListRuns<Note> loads_{[this](bool loading) { setLoading(loading); }};
};

}  // namespace mivo
