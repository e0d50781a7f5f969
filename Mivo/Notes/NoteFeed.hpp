// NoteFeed: the loads that fill the published list. Publishes the cached notes (collection "notes")
// before the server answers, then every page of the server's notes (loadRecordList; a cut-short
// answer only adds and updates), the unsent texts laid over them; a load captures the account and
// a generation at its start and publishes nothing when either changed meanwhile (reset, sign-out,
// account switch). At most one load runs; an unforced refresh loads at most once per 120 s. Once
// the server has answered, a reload shows no cached notes; the writes and deletions the writes
// tell it stay over the older copies of the loads that read the server before them
// (RecordListRuns). Reads a note's server copy for a write that waits for it, and lets go of the
// queued changes a listing shows. Tells `loaded` after each load the server answered. While no
// server answers (the local server starts or is away) it shows the cached notes without a load.
// Owned by NoteService; main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

#include "Data/Note.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/RecordListLoader.hpp"

namespace mivo {

class BookmarkSQLiteStore;
class PublishedNotes;
class UnsentNoteLedger;
class V2ProductionAPIClient;
class V2ProfileDataAPI;

inline constexpr const char* kNotesCollection = "notes";

class NoteFeed : public QObject {
  Q_OBJECT
 public:
  struct Dependencies {
    V2ProfileDataAPI& api;
    V2ProductionAPIClient& client;
    BookmarkSQLiteStore& cache;
    PublishedNotes& list;
    UnsentNoteLedger& ledger;
    std::function<double()> now;  // seconds since 1970
    OutsideWaits::Ref waits;      // the owner's, whose end ends every wait for a load
  };

  static constexpr double kRefreshTTL = 120;
  static constexpr int kPageSize = 100;
  static constexpr std::size_t kMaxListedRecords = 100000;
  static constexpr int kCachedRecordLimit = 1000;

  explicit NoteFeed(Dependencies deps);
  ~NoteFeed() override;

  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& lastError() const { return lastError_; }
  std::optional<double> lastRefreshedAt() const { return lastRefreshedAt_; }

  // Starts a load unless one runs or (unforced) the list is fresh. Returns at once.
  void refresh(bool force);
  // Starts a load, after the running one if any.
  void startLoad();
  // While no server answers: the cached notes, the unsent texts laid over them, over an empty
  // list while no load runs; not refreshed (see RecordListRuns::showCached). Never throws.
  QCoro::Task<void> showCached();
  // Whether the list is what the cache showed for `account` while no server answered.
  bool showsCacheOf(const QString& account) const { return loads_.showsCacheOf(account); }
  // Awaits the running load, if any. Throws ServiceClosed when `callerWaits` or the owner's end first.
  QCoro::Task<void> waitForLoad(OutsideWaits::Ref callerWaits = {});
  // The server's note `id` as a load started now reads it; none when it lists no such note.
  QCoro::Task<std::optional<Note>> serverCopy(QString id);
  void startSelfHostPolling();
  void selfHostNotesDidChange();
  void reset();

  // The loads' bookkeeping of the writes (see RecordListRuns).
  RecordListRuns<Note>& loads() { return loads_; }

 Q_SIGNALS:
  void isLoadingChanged();
  void lastErrorChanged();
  void loaded();

 private:
  // The cache's side of a load: the collection, its limit, the order and the shown list.
  RecordListSource<Note> cachedSource() const;
  void readServerCopies(const std::vector<Note>& page);
  void setLoading(bool loading);
  void setLastError(std::optional<QString> error);

  Dependencies deps_;
  bool isLoading_ = false;
  std::optional<QString> lastError_;
  bool polling_ = false;
  std::optional<double> lastRefreshedAt_;
  QSet<QString> wanted_;          // notes whose server copy a write waits for
  QHash<QString, Note> fetched_;  // and those copies, as the last load read them
  RecordListRuns<Note> loads_{[this](bool loading) { setLoading(loading); }};
};

}  // namespace mivo
