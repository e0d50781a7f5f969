// SelfHostEnrichmentWorker: enriches new saves while the user's own server runs. It follows the
// server's change feed (a paged backfill once per start, then change passes each followed by a
// 15 s long-poll watch; every page under the paging rule of Data/PagingRule.hpp, a failure
// shown as the last error), keeps the feed's cursor in "selfHost.enrichment.since", decides per save
// whether work is due, runs one job at a time under a 20-minute limit, writes each result back as
// one PATCH (retried after 5 and 30 minutes, then written as failed) and says, at most every 2 s,
// that it wrote something.
//
// Order: a save the user just made (userSaved) runs before the saves that wait in bulk (an import,
// a backfill), also when it is made while that backlog is worked; each of the two lanes runs first
// in, first out. A large batch is paced: while more than `largeBatch` saves wait, the next job
// starts `batchPace` after the last ended.
//
// Waiting for the network: a job whose every step found no answer (the page's host gave none, the
// local AI server is not running) leaves its save unwritten and queued ("queued" on the server, so it
// shows as waiting), and its host rests, from `networkRetry` doubling up to `networkRetryCeiling`
// while its jobs find no answer; the other hosts' saves go on meanwhile. When the jobs of
// `silentHostsBeforeOffline` hosts in a row found no answer the network is taken for absent: the
// whole queue rests the same way between single tries, and the first job that is answered ends
// every rest. Such a save is never written as failed while the network is absent; one whose host
// gave no answer on `unreachableRunsBeforeFailing` runs while other hosts answered is (the host is
// gone). A save whose job the application died in twice (a crash, a kill) is written as failed
// instead of being run a third time, so that one save cannot end every start. The feed's documents
// of at most `keptDocuments` waiting saves are kept (besides the running job's); a save queued past
// them waits by its id, and its job reads its document anew when it starts (a save gone meanwhile is
// skipped, one that no longer needs work is let be), so that a batch of any size (an import) holds a
// bounded number of documents. Publishes its progress and last error for the Server tab. Main thread.
#pragma once

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "Data/EndableWait.hpp"
#include "Enrichment/EnrichmentConsideration.hpp"
#include "Enrichment/EnrichmentPorts.hpp"
#include "SelfHost/SelfHostProcessing.hpp"

namespace mivo {

class UserDefaults;

inline constexpr const char* kEnrichmentCursorKey = "selfHost.enrichment.since";
// The name listsDidChange gives the custom collections and their members.
inline constexpr const char* kCustomCollectionsList = "customCollections";
// The saves whose jobs started and did not end, each with how many runs did so ("<id> <runs>", one
// a line, in id order): what a start finds there names the jobs the application died in.
inline constexpr const char* kEnrichmentJobInProgressKey = "selfHost.enrichment.jobInProgress";

class SelfHostEnrichmentWorker : public SelfHostProcessing {
  Q_OBJECT
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY processingChanged)
  Q_PROPERTY(int pendingCount READ pendingCount NOTIFY processingChanged)
  Q_PROPERTY(int completedCount READ completedCount NOTIFY processingChanged)
  Q_PROPERTY(QString lastError READ lastErrorText NOTIFY processingChanged)

 public:
  struct Dependencies {
    EnrichmentServer& server;
    EnrichmentProcessor& processor;
    EnrichmentClock& clock;
    UserDefaults& defaults;
    std::function<bool()> selfHosted;
    SelfHostEnrichmentJob::HandlesHost handlesHost;  // the ingestion queue's hosts; may be empty
  };
  struct Timing {
    std::chrono::milliseconds jobLimit{1200 * 1000};
    std::chrono::milliseconds watchFailurePause{10 * 1000};
    std::chrono::milliseconds firstRetry{300 * 1000};
    std::chrono::milliseconds secondRetry{1800 * 1000};
    std::chrono::milliseconds notifyDebounce{2000};
    std::chrono::milliseconds batchPace{1000};
    int largeBatch = 10;
    std::chrono::milliseconds networkRetry{5 * 1000};
    std::chrono::milliseconds networkRetryCeiling{600 * 1000};
    int unreachableRunsBeforeFailing = 3;
    int silentHostsBeforeOffline = 3;
    int keptDocuments = 64;
  };

  explicit SelfHostEnrichmentWorker(Dependencies dependencies, QObject* parent = nullptr);
  SelfHostEnrichmentWorker(Dependencies dependencies, Timing timing, QObject* parent = nullptr);
  ~SelfHostEnrichmentWorker() override;

  // The self-host server's state changed: running starts the worker, anything else stops it.
  void followServerStatus(bool serverRunning);
  void start();
  void stop();
  void reprocessAll() override;
  // One more change pass when the application comes to the front.
  void handleAppActivation();
  // The user just made the save `id` (one save, not a batch): its job goes before the backlog,
  // whether the feed has brought it yet or not.
  void userSaved(const QString& id);
  // While held (the library loads, and the backfill would page it all again beside the load), the
  // backfill asks for no further page; released, it goes on where it stood.
  void holdBackfill(bool held);

  QString statusText() const override;
  bool hasError() const override { return pendingCount_ < 1 && lastError_.has_value(); }
  bool isRunning() const { return running_; }
  int pendingCount() const { return pendingCount_; }
  int completedCount() const { return completedCount_; }
  const std::optional<QString>& lastError() const { return lastError_; }
  QString lastErrorText() const { return lastError_.value_or(QString()); }
  // Inspection for tests.
  int activeCount() const { return activeCount_; }
  bool isResting() const { return resting_; }
  int heldDocumentCount() const { return static_cast<int>(documents_.size()); }
  bool ignoresStoredVersions() const { return ignoreStoredVersions_; }
  std::optional<qint64> watchGeneration() const { return syncWatchGeneration_; }

  // The decision for one document, and what follows from it.
  void considerBookmark(const QJsonValue& document);

 Q_SIGNALS:
  // Enrichment wrote to at least one save (debounced).
  void enrichmentDidWrite();
  // A change pass saw a changed note.
  void selfHostNotesDidChange();
  // A change pass saw changed records of these lists: the records' collection names ("notes",
  // "canvases", "picks", ...) and kCustomCollectionsList for the custom collections or their
  // members. Another device's change of a list reaches the lists the window shows this way.
  void listsDidChange(const QStringList& lists);

 private:
  // Waits `duration`; a stop or the worker's end finishes every such wait at once.
  static QCoro::Task<void> pauseFor(QPointer<SelfHostEnrichmentWorker> self,
                                    std::chrono::milliseconds duration);
  static QCoro::Task<void> backfill(QPointer<SelfHostEnrichmentWorker> self, quint64 backfillGeneration);
  static QCoro::Task<void> followChanges(QPointer<SelfHostEnrichmentWorker> self, quint64 generation);
  static QCoro::Task<void> pollChanges(QPointer<SelfHostEnrichmentWorker> self);
  static QCoro::Task<void> watchChanges(QPointer<SelfHostEnrichmentWorker> self, quint64 generation);
  static QCoro::Task<void> settleStatus(QPointer<SelfHostEnrichmentWorker> self, QString id,
                                        EnrichmentConsideration::Outcome reason);
  static QCoro::Task<void> runJob(QPointer<SelfHostEnrichmentWorker> self, QString id);
  // The document of `id` for its job: the kept one, else read from the server; none when the job
  // is not to run (the save is gone or needs no work now, or the read failed and it waits again).
  static QCoro::Task<std::optional<QJsonValue>> documentForJob(QPointer<SelfHostEnrichmentWorker> self,
                                                               QString id);
  // The save waits for the network: the server shows it as queued, not as being processed.
  static QCoro::Task<void> showWaiting(QPointer<SelfHostEnrichmentWorker> self, QString id);
  static QCoro::Task<void> retryLater(QPointer<SelfHostEnrichmentWorker> self, QString id,
                                      QJsonValue document, std::chrono::milliseconds delay);
  static QCoro::Task<void> notifyAfterDebounce(QPointer<SelfHostEnrichmentWorker> self, quint64 generation);
  static QCoro::Task<void> restThenStart(QPointer<SelfHostEnrichmentWorker> self, quint64 restGeneration,
                                         std::chrono::milliseconds duration);
  QCoro::Task<std::optional<SelfHostEnrichmentResult>> runWithTimeLimit(SelfHostEnrichmentJob job);
  QCoro::Task<void> writeBack(const SelfHostEnrichmentJob& job, const SelfHostEnrichmentResult& result,
                              std::optional<QString> failure);

  void enqueue(const QString& id, const QJsonValue& document);
  void startQueuedJobs();
  // `id` (waiting) goes to the user's lane.
  void putFirst(const QString& id);
  // Takes the first waiting save whose host does not rest, the user's before the backlog; none:
  // `wake` is when the first host's rest ends.
  std::optional<QString> takeNextJob(qint64 now, std::optional<qint64>& wake);
  // The job of `id` ended; the next one starts after `rest` (none: at once).
  void finishJob(const QString& id, bool counted, std::chrono::milliseconds rest);
  // The job of `id` goes back to the end of its lane.
  void requeue(const QString& id);
  // The job of `id` found no answer from its host (or the local AI): the host rests, and the whole
  // queue does when hosts in a row found none.
  void waitForHost(const QString& id);
  // `host` rests once more; how long.
  std::chrono::milliseconds restHost(const QString& host);
  // The job of `id` could not read its save from the server: the whole queue rests.
  void waitForServer(const QString& id);
  // A job reached the network: the rests that its absence caused end.
  void networkAnswered(const QString& host);
  // Counts a run of `id` that found no answer toward giving up on its host; true when the runs are
  // up. Only a run after which other jobs were answered counts.
  bool hostIsGone(const QString& id);
  // The rest after a job that reached the network (or needed none): the pace of a large batch.
  std::chrono::milliseconds batchRest() const;
  // The rest after one more try that found no network.
  std::chrono::milliseconds networkRest();
  // The `streak`th rest in a row: `networkRetry` doubling up to its ceiling.
  std::chrono::milliseconds doublingRest(int streak) const;
  // No job starts before `until` (a steady-clock time).
  void restUntil(qint64 until);
  // The runs of `id` that started and never ended (the application died in them); `runs` none:
  // the job ended.
  int unfinishedRuns(const QString& id) const;
  void setUnfinishedRuns(const QString& id, std::optional<int> runs);
  void scheduleWriteNotification();
  void recordFailure(const QString& context, const QString& description);
  void refreshPending();
  void publish();
  bool selfHosted() const;
  qint64 cursor() const;
  void startBackfill();
  void endPauses();

  Dependencies deps_;
  Timing timing_;
  bool running_ = false;
  int pendingCount_ = 0;
  int completedCount_ = 0;
  std::optional<QString> lastError_;
  std::optional<QString> backfillFailure_;  // the last backfill's failure, shown until the next one
  QStringList urgent_;                      // the saves the user just made, waiting
  QStringList queue_;                       // the backlog
  QSet<QString> queued_;                    // the ids in either lane
  QStringList userSaves_;                   // told by userSaved, not yet queued (the feed brings them later)
  QHash<QString, QString> hostOf_;          // of each waiting or running save; empty: no link
  QSet<QString> urgentIds_;                 // the user's saves waiting in urgent_ or running
  QSet<QString> shownWaiting_;              // the saves this run marked "queued" on the server
  QSet<QString> inFlight_;
  QHash<QString, QJsonValue> documents_;  // of the running job and of at most keptDocuments waiting saves
  QHash<QString, int> attempts_;
  struct Unanswered {
    int runs = 0;         // runs that found no answer while other jobs were answered
    qint64 answered = 0;  // answeredJobs_ when the last of them ended
  };
  QHash<QString, Unanswered> unanswered_;
  struct HostRest {
    int streak = 0;
    qint64 until = 0;
  };
  QHash<QString, HostRest> hostRests_;  // the hosts that gave no answer, resting
  QSet<QString> silentHosts_;           // the hosts whose jobs found no answer since the last answered one
  qint64 answeredJobs_ = 0;             // jobs that reached the network
  int offlineStreak_ = 0;               // tries in a row that found no network at all
  qint64 restUntil_ = 0;                // no job starts before (paced or no network)
  bool resting_ = false;                // no job runs and a wake-up is due
  qint64 wakeAt_ = 0;                   // when
  quint64 restGeneration_ = 0;
  int activeCount_ = 0;
  bool ignoreStoredVersions_ = false;
  bool wroteSinceLastNotification_ = false;
  std::optional<qint64> syncWatchGeneration_;
  QSet<EndableWait*> pauses_;  // the waits under way (a failed watch's, a retry's, a notification's, a job's)
  bool backfillHeld_ = false;
  QSet<EndableWait*> backfillHolds_;  // the backfills waiting for the hold to end
  bool ended_ = false;                // the destructor runs: a job woken by it stops where it is
  QSet<QString> repairedStatusIDs_;
  // Each start, backfill and pending notification has a generation; a stop or a newer one
  // makes the older tasks end at their next wake-up.
  quint64 generation_ = 0;
  quint64 backfillGeneration_ = 0;
  quint64 notifyGeneration_ = 0;
};

}  // namespace mivo
