/*
 * Keeps the saves of a self-hosted server enriched. A backfill walks the bookmark pages while a
 * second loop polls the change feed and waits on a watch request; both hand documents to
 * considerBookmark, which queues, settles or ignores them. One job runs at a time: startQueuedJobs
 * picks it, runJob processes it under a time limit and writes the result back, and finishJob or
 * requeue frees the slot. Coroutines hold a QPointer and check it, with flags or generation
 * counters, after they wait, because the worker may have stopped or gone meanwhile. Marks of
 * unfinished jobs live in the user defaults and outlast a crash.
 */
#include "Enrichment/SelfHostEnrichmentWorker.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <algorithm>
#include <coroutine>
#include <utility>

#include "Data/AppLog.hpp"
#include "Data/CountText.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/PagingRule.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2Errors.hpp"
#include "Data/V2SaveFields.hpp"
#include "Enrichment/EnrichmentWriteBack.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

// The backfill's pages: the saves each asks for, and the most the whole walk reads (the library
// list's ceiling).
constexpr std::size_t kBackfillPageSize = 100;
constexpr std::size_t kBackfillCeiling = V2BookmarkAPI::kMaxListedBookmarks;
// The change entries of each kind one poll asks for.
constexpr std::size_t kChangesPageSize = 200;

// The lambda refers to the array, so the result must not outlive it: pollChanges calls counted()
// in the same expression that makes the temporary array. An entry without an update time reads as
// an empty text.
ChangeEntries changeEntries(const QJsonArray& entries) {
  return ChangeEntries(static_cast<std::size_t>(entries.size()), [&entries](std::size_t at) {
    return entries.at(static_cast<qsizetype>(at)).toObject().value(QStringLiteral("updatedAt")).toString();
  });
}

// runJob raises the mark before it processes. A save marked 0 or 1 still runs, and is left at 1 or
// 2 if the process dies; a start that finds 2 writes a failure instead of running it.
constexpr int kUnfinishedRunsBeforeGivingUp = 2;
// The saves userSaved names before the feed brings them: a few at most, the oldest forgotten.
constexpr qsizetype kRememberedUserSaves = 64;

// The host a save's job reaches; empty for a save without a link.
QString hostOfDocument(const QJsonValue& document) {
  // Lower-cased because the text is the key under which a host's rests and silence are kept. Saves
  // without a link share the empty key.
  const std::optional<QString> url = SelfHostEnrichmentJob::saveURL(document);
  return url ? QUrl(*url).host().toLower() : QString();
}

// The two sides of a job's time limit; whichever ends first decides.
class JobRace : public QObject {
  Q_OBJECT
 public:
  // The result and the flags are set before `changed` is emitted, and the waiting side goes by the
  // flags, so a signal that comes while nobody listens loses nothing.
  std::optional<SelfHostEnrichmentResult> result;
  bool processed = false;
  bool limitPassed = false;
 Q_SIGNALS:
  void changed();
};

// The race is owned jointly: a processor that ends after the waiting frame has gone, as it may
// when the worker is destroyed, still has a place for its result.
QCoro::Task<void> processInto(EnrichmentProcessor& processor, SelfHostEnrichmentJob job,
                              EnrichmentCancel cancel, std::shared_ptr<JobRace> race) {
  SelfHostEnrichmentResult result = co_await processor.process(std::move(job), std::move(cancel));
  race->result = std::move(result);
  race->processed = true;
  Q_EMIT race->changed();
}

// A result with step a done and step b skipped reads "a=ok b=skipped"; skipped wins over the
// step's ok flag.
QString stepSummary(const SelfHostEnrichmentResult& result) {
  QStringList entries;
  for (const SelfHostEnrichmentStep& step : result.steps)
    entries << step.name + QLatin1Char('=') +
                   (step.skipped ? QStringLiteral("skipped")
                    : step.ok    ? QStringLiteral("ok")
                                 : QStringLiteral("failed"));
  return entries.join(QLatin1Char(' '));
}

QString describe(const std::exception& error) { return failureSentence(error); }

// One line for each save, its id and its count with a space between: "abc 1" gives abc the count
// 1. A line with more or fewer fields, or whose count is not a positive number, is dropped; a
// missing key gives an empty map.
QMap<QString, int> readUnfinished(const UserDefaults& defaults) {
  QMap<QString, int> runs;
  const QString text = defaults.string(QString::fromLatin1(kEnrichmentJobInProgressKey)).value_or(QString());
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(QLatin1Char(' '));
    if (fields.size() == 2 && fields.back().toInt() > 0) runs.insert(fields.front(), fields.back().toInt());
  }
  return runs;
}

}  // namespace

SelfHostEnrichmentWorker::SelfHostEnrichmentWorker(Dependencies dependencies, QObject* parent)
    : SelfHostEnrichmentWorker(std::move(dependencies), Timing{}, parent) {}

SelfHostEnrichmentWorker::SelfHostEnrichmentWorker(Dependencies dependencies, Timing timing, QObject* parent)
    : SelfHostProcessing(parent), deps_(std::move(dependencies)), timing_(timing) {}

// An orderly end is no death in a job: the next start runs it again as usual.
SelfHostEnrichmentWorker::~SelfHostEnrichmentWorker() {
  // The flags are set before the pauses end, since a coroutine let go here must already see that
  // the worker ends. QPointers still point to the worker while this body runs, so a null check
  // alone would not stop it.
  ended_ = true;
  running_ = false;
  ++generation_;
  ++notifyGeneration_;
  endPauses();
  for (const QString& id : std::as_const(inFlight_)) setUnfinishedRuns(id, std::nullopt);
}

// Without a callback the worker counts as self-hosted.
bool SelfHostEnrichmentWorker::selfHosted() const { return !deps_.selfHosted || deps_.selfHosted(); }

// Zero asks for the feed from its beginning; a stored text that is no number reads as zero too.
qint64 SelfHostEnrichmentWorker::cursor() const {
  const auto text = deps_.defaults.string(QString::fromLatin1(kEnrichmentCursorKey));
  return text ? text->toLongLong() : 0;
}

void SelfHostEnrichmentWorker::publish() { Q_EMIT processingChanged(); }

// An error is shown when nothing is pending. Otherwise the save at work counts as the next one:
// with 3 completed and 5 pending, the running one included, the text says "Enriching 4 of 8…".
QString SelfHostEnrichmentWorker::statusText() const {
  if (pendingCount_ < 1) {
    if (lastError_) return *lastError_;
    return running_ ? QStringLiteral("Up to date") : QStringLiteral("Not running.");
  }
  return QStringLiteral("Enriching %1 of %2\u2026")
      .arg(countText(completedCount_ + 1), countText(completedCount_ + pendingCount_));
}

void SelfHostEnrichmentWorker::followServerStatus(bool serverRunning) {
  if (serverRunning)
    start();
  else
    stop();
}

void SelfHostEnrichmentWorker::start() {
  if (!selfHosted() || running_) return;
  running_ = true;
  lastError_.reset();
  // A loop left from an earlier run may still wait for its request; the new number ends it at its
  // next check, so two loops do not go on side by side.
  ++generation_;
  startBackfill();
  // A QCoro task starts at once and goes on after its handle is dropped, so the local merely takes
  // the return value. The QPointer and the generation are what end the loop.
  auto following = followChanges(this, generation_);
  qCInfo(AppLog::data, "Self-host enrichment worker started");
  publish();
}

// The raised number ends a walk still under way at its next check. The old failure is forgotten
// here, or pollChanges would put it back on show.
void SelfHostEnrichmentWorker::startBackfill() {
  ++backfillGeneration_;
  backfillFailure_.reset();
  auto running = backfill(this, backfillGeneration_);
}

void SelfHostEnrichmentWorker::stop() {
  if (!running_) return;
  running_ = false;
  // Each counter cuts off one kind of coroutine: the change loop, the backfill, the delayed
  // notification and the queue's wake-up. They are raised before endPauses lets the waiting ones
  // go on, so that those find a changed number.
  ++generation_;
  ++backfillGeneration_;
  ++notifyGeneration_;
  ++restGeneration_;
  resting_ = false;
  restUntil_ = 0;
  offlineStreak_ = 0;
  urgent_.clear();
  queue_.clear();
  queued_.clear();
  userSaves_.clear();
  unanswered_.clear();
  shownWaiting_.clear();
  hostRests_.clear();
  silentHosts_.clear();
  // A job in flight is not cut off by a stop. Its host, document and urgent mark stay, because it
  // may still write back and then passes through finishJob or requeue.
  for (auto it = hostOf_.begin(); it != hostOf_.end();)
    it = inFlight_.contains(it.key()) ? std::next(it) : hostOf_.erase(it);
  urgentIds_.intersect(inFlight_);
  for (auto it = documents_.begin(); it != documents_.end();)
    it = inFlight_.contains(it.key()) ? std::next(it) : documents_.erase(it);
  // With the queues emptied, what is still pending is the job in flight, if there is one.
  pendingCount_ = static_cast<int>(inFlight_.size());
  qCInfo(AppLog::data, "Self-host enrichment worker stopped");
  endPauses();
  publish();
}

void SelfHostEnrichmentWorker::endPauses() {
  // The set is emptied before the first wait ends: a coroutine that goes on takes its own entry
  // out of pauses_, which would disturb a loop over the member itself.
  for (EndableWait* pause : std::exchange(pauses_, {})) pause->end();
}

// Returns after the duration or when endPauses cuts it short. The caller is not told which, so it
// has to check the worker's state or its own generation afterwards.
QCoro::Task<void> SelfHostEnrichmentWorker::pauseFor(QPointer<SelfHostEnrichmentWorker> self,
                                                     std::chrono::milliseconds duration) {
  if (!self) co_return;
  // The wait lives in this coroutine's frame and pauses_ merely points to it, hence the removal
  // once the wait is over.
  EndableWait wait;
  QObject timerEnd;  // a timer end still on its way here is dropped with the frame
  self->pauses_.insert(&wait);
  const std::unique_ptr<QObject> timer = self->deps_.clock.timeout(duration, [&wait, &timerEnd] {
    // Ending the wait directly could finish the frame, and destroy the timer with it, inside the
    // timer's own callback. Through the event queue it happens after the callback has returned.
    QMetaObject::invokeMethod(&timerEnd, [&wait] { wait.end(); }, Qt::QueuedConnection);
  });
  co_await wait;
  if (self) self->pauses_.remove(&wait);
}

void SelfHostEnrichmentWorker::reprocessAll() {
  // Without the cursor the next poll starts from zero. The flag below makes considerBookmark look
  // past the stored versions until a backfill reaches its last page; if the worker is not running,
  // it waits for the next start.
  deps_.defaults.remove(QString::fromLatin1(kEnrichmentCursorKey));
  ignoreStoredVersions_ = true;
  lastError_.reset();
  completedCount_ = 0;
  if (running_) startBackfill();
  publish();
}

// An extra poll beside the loop's own, so that changes need not wait for the watch request to
// return. A save that both polls bring while it is queued or running is not queued twice.
void SelfHostEnrichmentWorker::handleAppActivation() {
  if (!running_) return;
  auto pass = pollChanges(this);
}

// The description is cut to 160 characters. Views are told when the text changes, so a failure
// that repeats with each poll is logged again but not published again.
void SelfHostEnrichmentWorker::recordFailure(const QString& context, const QString& description) {
  const QString text = context + QStringLiteral(": ") + description.left(160);
  if (lastError_ != text) {
    lastError_ = text;
    publish();
  }
  qCCritical(AppLog::data, "Self-host enrichment %s", qUtf8Printable(text));
}

// Asks for page after page until an answer names no further cursor. The check before each request
// and the one after it end the walk when the worker stops or a newer backfill has begun.
QCoro::Task<void> SelfHostEnrichmentWorker::backfill(QPointer<SelfHostEnrichmentWorker> self,
                                                     quint64 backfillGeneration) {
  std::optional<QString> nextCursor;
  QSet<QString> cursors;
  PageWalk walk(kBackfillPageSize, kBackfillCeiling, QStringLiteral("bookmarks"), V2Server::selfHost);
  for (;;) {
    if (!self || !self->running_ || self->backfillGeneration_ != backfillGeneration) co_return;
    EnrichmentQuery query{{QStringLiteral("limit"), QString::number(kBackfillPageSize)}};
    if (nextCursor) query.append({QStringLiteral("cursor"), *nextCursor});
    QJsonValue answer;
    QJsonArray documents;
    try {
      answer = co_await self->deps_.server.getJSON(QStringLiteral("bookmarks"), query);
      // An answer without a data array counts as an empty page.
      if (answer.isObject())
        if (const auto data = jsonMember(answer, QStringLiteral("data")); data && data->isArray())
          documents = data->toArray();
      // Stands inside the try, so that a page the walk refuses by throwing ends the backfill with
      // a shown failure, as a failed request does.
      walk.take(static_cast<std::size_t>(documents.size()));
    } catch (const std::exception& error) {
      if (self) {
        self->recordFailure(QStringLiteral("backfill"), describe(error));
        // Kept apart from lastError_, so that pollChanges can clear its own failures and still
        // bring this one back.
        self->backfillFailure_ = self->lastError_;
      }
      co_return;
    }
    if (!self || !self->running_ || self->backfillGeneration_ != backfillGeneration) co_return;
    for (const QJsonValue document : std::as_const(documents)) self->considerBookmark(document);
    nextCursor = answer.isObject()
                     ? jsonTrimmedString(jsonMember(answer, QStringLiteral("data.paging.nextCursor")))
                     : std::nullopt;
    // A list answer keeps its paging beside the data.
    if (!nextCursor && answer.isObject())
      nextCursor = jsonTrimmedString(jsonMember(answer, QStringLiteral("paging.nextCursor")));
    if (!nextCursor) {
      // Cleared once the last page has been considered. A walk that failed or was cut off leaves
      // the flag set, and the next backfill still looks past the stored versions.
      self->ignoreStoredVersions_ = false;
      co_return;
    }
    // A cursor handed out twice would walk the same pages again and again.
    if (cursors.contains(*nextCursor)) {
      self->recordFailure(QStringLiteral("backfill"),
                          QStringLiteral("The Mivo server returned a repeated bookmark cursor."));
      self->backfillFailure_ = self->lastError_;
      co_return;
    }
    cursors.insert(*nextCursor);
  }
}

// Polls first and watches afterwards, so what changed while nothing was watching is picked up at
// once. Any return of the watch, with news, without, or after a failure's pause, leads to the next
// poll.
QCoro::Task<void> SelfHostEnrichmentWorker::followChanges(QPointer<SelfHostEnrichmentWorker> self,
                                                          quint64 generation) {
  while (self && self->running_ && self->generation_ == generation) {
    co_await pollChanges(self);
    if (!self || !self->running_ || self->generation_ != generation) co_return;
    co_await watchChanges(self, generation);
  }
}

QCoro::Task<void> SelfHostEnrichmentWorker::pollChanges(QPointer<SelfHostEnrichmentWorker> self) {
  if (!self || !self->running_ || !self->selfHosted()) co_return;
  const EnrichmentQuery query{{QStringLiteral("since"), QString::number(self->cursor())},
                              {QStringLiteral("limit"), QString::number(kChangesPageSize)}};
  QJsonValue answer;
  try {
    answer = co_await self->deps_.server.getJSON(QStringLiteral("sync/changes"), query);
    // The limit holds for each kind of entry, past the entries that share the update millisecond
    // of the last one within it (the server keeps one millisecond on one page).
    std::size_t mostOfOneKind = 0;
    if (const auto data = jsonMember(answer, QStringLiteral("data")); data && data->isObject())
      for (const QJsonValue entries : data->toObject())
        if (entries.isArray())
          mostOfOneKind = std::max(mostOfOneKind, changeEntries(entries.toArray()).counted(kChangesPageSize));
    // Comes before an entry is used or the cursor moved, so if the check throws, the next poll
    // asks for the same changes again.
    PageWalk::checkPage(mostOfOneKind, kChangesPageSize, QStringLiteral("changes"), V2Server::selfHost);
  } catch (const std::exception& error) {
    if (self) self->recordFailure(QStringLiteral("sync poll"), describe(error));
    co_return;
  }
  if (!self) co_return;
  if (const auto bookmarks = jsonMember(answer, QStringLiteral("data.bookmarks"));
      bookmarks && bookmarks->isArray())
    for (const QJsonValue document : bookmarks->toArray()) self->considerBookmark(document);
  QStringList changedLists;
  if (const auto records = jsonMember(answer, QStringLiteral("data.records")); records && records->isArray())
    for (const QJsonValue record : records->toArray())
      if (record.isObject())
        if (const QString collection = record.toObject().value(QStringLiteral("collection")).toString();
            !collection.isEmpty() && !changedLists.contains(collection))
          changedLists << collection;
  // Both members report under one list name, so rows in both add a single entry; an empty array
  // adds none.
  for (const char* member : {"data.customCollections", "data.customCollectionItems"})
    if (const auto rows = jsonMember(answer, QString::fromLatin1(member));
        rows && rows->isArray() && !rows->toArray().isEmpty() &&
        !changedLists.contains(QLatin1String(kCustomCollectionsList)))
      changedLists << QString::fromLatin1(kCustomCollectionsList);
  if (changedLists.contains(QLatin1String("notes"))) Q_EMIT self->selfHostNotesDidChange();
  // A slot connected to the signal may destroy the worker, so the pointer is checked again after
  // each emit.
  if (!self) co_return;
  if (!changedLists.isEmpty()) Q_EMIT self->listsDidChange(changedLists);
  if (!self) co_return;
  // The cursor moves after the documents were handed on; a missing or zero value leaves it where
  // it is. Saves queued by then exist in memory alone, so after a stop the feed does not repeat
  // them and the next start relies on its backfill.
  if (const auto next = jsonIntValue(jsonMember(answer, QStringLiteral("nextSince"))); next && *next > 0)
    self->deps_.defaults.setString(QString::fromLatin1(kEnrichmentCursorKey), QString::number(*next));
  // A poll that went through ends its own failure, not the backfill's: that one stays shown
  // until a backfill runs again.
  if (self->lastError_ != self->backfillFailure_) {
    self->lastError_ = self->backfillFailure_;
    self->publish();
  }
}

QCoro::Task<void> SelfHostEnrichmentWorker::watchChanges(QPointer<SelfHostEnrichmentWorker> self,
                                                         quint64 generation) {
  EnrichmentQuery query{{QStringLiteral("timeoutMs"), QStringLiteral("15000")}};
  // followChanges has just checked the pointer, and a task runs at once up to its first wait, so
  // the worker may be read here without another check.
  if (const std::optional<qint64> watched = self->syncWatchGeneration_)
    query.append({QStringLiteral("generation"), QString::number(*watched)});
  const std::chrono::milliseconds pause = self->timing_.watchFailurePause;
  bool failed = false;
  QJsonValue answer;
  try {
    answer = co_await self->deps_.server.getJSON(QStringLiteral("sync/watch"), query);
  } catch (const std::exception&) {
    // C++ allows no co_await inside a handler, so the failure is noted here and the pause follows
    // below.
    failed = true;
  }
  if (failed) {
    // A stop (or the quit's cut requests) ends the chain here, so no pause outlives the worker.
    if (!self || !self->running_ || self->generation_ != generation) co_return;
    co_await pauseFor(self, pause);
    co_return;
  }
  if (!self || self->generation_ != generation) co_return;
  // The number goes back with the next watch request. An answer without one keeps the last.
  if (const auto value = jsonIntValue(jsonMember(answer, QStringLiteral("data.generation"))))
    self->syncWatchGeneration_ = value;
}

void SelfHostEnrichmentWorker::considerBookmark(const QJsonValue& document) {
  const EnrichmentConsideration decision =
      considerBookmarkDocument(document, ignoreStoredVersions_, deps_.handlesHost);
  switch (decision.outcome) {
    case EnrichmentConsideration::Outcome::ignore:
      return;
    case EnrichmentConsideration::Outcome::settleStaleFailure:
    case EnrichmentConsideration::Outcome::settleNothingToProcess:
      // One settling request for each save: the id is noted before the request goes out and a stop
      // does not clear it. A save that the feed keeps bringing in the same state thus causes no
      // patch with each poll.
      if (repairedStatusIDs_.contains(decision.id)) return;
      repairedStatusIDs_.insert(decision.id);
      {
        auto settling = settleStatus(this, decision.id, decision.outcome);
      }
      return;
    case EnrichmentConsideration::Outcome::enqueue:
      enqueue(decision.id, document);
      return;
  }
}

// The id is taken by value, because the coroutine goes on after considerBookmark and its decision
// are gone. The worker is not used after the request, so no check of the pointer follows it.
QCoro::Task<void> SelfHostEnrichmentWorker::settleStatus(QPointer<SelfHostEnrichmentWorker> self, QString id,
                                                         EnrichmentConsideration::Outcome reason) {
  const bool stale = reason == EnrichmentConsideration::Outcome::settleStaleFailure;
  try {
    co_await self->deps_.server.patch(QStringLiteral("bookmarks/") + id, settledStatusBody());
    if (stale)
      qCInfo(AppLog::selfHost, "Corrected a stale failed status on %s; its enrichment had finished",
             qUtf8Printable(id));
    else
      qCInfo(AppLog::selfHost, "Settled %s; it was marked processing with nothing to process",
             qUtf8Printable(id));
  } catch (const std::exception& error) {
    if (stale)
      qCCritical(AppLog::selfHost, "Could not correct the stale status on %s: %s", qUtf8Printable(id),
                 error.what());
    else
      qCCritical(AppLog::selfHost, "Could not settle %s: %s", qUtf8Printable(id), error.what());
  }
}

void SelfHostEnrichmentWorker::enqueue(const QString& id, const QJsonValue& document) {
  // The running job's document and those kept for waiting saves follow the feed; past the bound a
  // save waits by its id alone.
  qsizetype waiting = documents_.size();
  // Running documents do not count towards the bound: with 3 kept and one of them running, 2 are
  // waiting. A save whose document is already kept gets the newer one even past the bound.
  for (const QString& running : std::as_const(inFlight_)) waiting -= documents_.contains(running) ? 1 : 0;
  if (documents_.contains(id) || waiting < timing_.keptDocuments) documents_.insert(id, document);
  // Stands after the document was stored: a save already queued then starts from its newest state,
  // and a running one has it for writeBack to fall back on.
  if (inFlight_.contains(id) || queued_.contains(id)) return;
  // With nothing queued or running a new batch begins, and the shown count starts again at its
  // first save.
  if (queue_.isEmpty() && urgent_.isEmpty() && inFlight_.isEmpty()) completedCount_ = 0;
  queued_.insert(id);
  hostOf_.insert(id, hostOfDocument(document));
  // The user named this save before the feed brought it. Taking it off the list makes the
  // preference hold for this one entry into the queue.
  if (userSaves_.removeOne(id))
    putFirst(id);
  else
    queue_.append(id);
  startQueuedJobs();
}

void SelfHostEnrichmentWorker::putFirst(const QString& id) {
  // Appended, so the user's saves keep their order among themselves. The id stays in urgentIds_
  // while the job runs, which tells requeue the lane to put it back into.
  urgent_.append(id);
  urgentIds_.insert(id);
  // The user's save is a try of its own: a rest for want of a network ends for it.
  if (offlineStreak_ > 0) restUntil_ = 0;
}

// A save in the backlog moves to the urgent lane, and an unknown one is remembered until enqueue
// meets it. One that is running or already urgent needs nothing.
void SelfHostEnrichmentWorker::userSaved(const QString& id) {
  if (urgentIds_.contains(id)) return;
  if (queue_.removeOne(id)) {
    putFirst(id);
    startQueuedJobs();
    return;
  }
  if (inFlight_.contains(id) || userSaves_.contains(id)) return;
  userSaves_.append(id);
  if (userSaves_.size() > kRememberedUserSaves) userSaves_.removeFirst();
}

void SelfHostEnrichmentWorker::refreshPending() {
  const int pending = static_cast<int>(urgent_.size() + queue_.size() + inFlight_.size());
  pendingCount_ = pending;
  publish();
}

// Called whenever the queue, the slot or a rest changes. It starts at most one job, and if rests
// hold everything back it arranges one wake-up for the earliest moment a start is possible.
void SelfHostEnrichmentWorker::startQueuedJobs() {
  if (running_ && activeCount_ <= 0 && !queued_.isEmpty()) {
    const qint64 now = deps_.clock.elapsedMs();
    std::optional<qint64> wake;
    std::optional<QString> next;
    // The rest of the whole queue goes before those of single hosts: while it lasts, no lane is
    // searched.
    if (now < restUntil_)
      wake = restUntil_;
    else
      next = takeNextJob(now, wake);
    if (next) {
      // A wake-up still due finds the job running and leaves the next start to its end.
      ++restGeneration_;
      resting_ = false;
      // runJob begins within this very call, so the save must count as running before it.
      inFlight_.insert(*next);
      ++activeCount_;
      auto job = runJob(this, *next);
    } else if (wake && (!resting_ || *wake < wakeAt_)) {
      // One wake-up at a time: a later one would find the queue as this one does.
      resting_ = true;
      wakeAt_ = *wake;
      // The raised number disarms the wake-up this one replaces. If one is due at 60000 ms and a
      // host is ready at 30000 ms, the earlier takes over; one at 90000 ms would leave the first
      // in place.
      auto resting = restThenStart(this, ++restGeneration_, std::chrono::milliseconds(*wake - now));
    }
  }
  refreshPending();
}

// Takes a save out of its lane, or gives none when each waiting save's host rests. `wake` then
// holds the earliest end among those rests, which is how long startQueuedJobs sleeps.
std::optional<QString> SelfHostEnrichmentWorker::takeNextJob(qint64 now, std::optional<qint64>& wake) {
  // Without a network each try goes to the host tried least, so that one save tried again and
  // again does not keep the others from theirs; otherwise the first save whose host does not rest.
  const bool probing = offlineStreak_ > 0;
  QStringList* chosenLane = nullptr;
  qsizetype chosen = -1;
  int fewestTries = 0;
  for (QStringList* lane : {&urgent_, &queue_}) {
    for (qsizetype at = 0; at < lane->size(); ++at) {
      const auto rest = hostRests_.constFind(hostOf_.value(lane->at(at)));
      const int tries = rest == hostRests_.cend() ? 0 : rest->streak;
      if (tries > 0 && rest->until > now) {
        wake = wake ? std::min(*wake, rest->until) : rest->until;
        continue;
      }
      // A tie goes to the save found first: while probing, saves with 2, 1 and 1 tries and no rest
      // left lead to the second.
      if (chosen >= 0 && tries >= fewestTries) continue;
      chosenLane = lane;
      chosen = at;
      fewestTries = tries;
      // Outside probing the first save that may run is taken; while probing, the search stops
      // early at a host with no tries, which cannot be beaten.
      if (!probing || tries == 0) break;
    }
    // While probing, the backlog is searched too if the urgent lane offers just hosts already
    // tried, so a backlog save with fewer tries can go before a user's save.
    if (chosen >= 0 && (!probing || fewestTries == 0)) break;
  }
  if (!chosenLane) return std::nullopt;
  QString id = chosenLane->takeAt(chosen);
  queued_.remove(id);
  return id;
}

// The later end wins, so a short pacing rest does not cut a longer one. putFirst, networkAnswered
// and stop are what lift it.
void SelfHostEnrichmentWorker::restUntil(qint64 until) { restUntil_ = std::max(restUntil_, until); }

int SelfHostEnrichmentWorker::unfinishedRuns(const QString& id) const {
  return readUnfinished(deps_.defaults).value(id, 0);
}

// Reads the whole list, changes one entry and writes it back; without a value the save's mark
// goes. If there was no mark to remove, nothing is written.
void SelfHostEnrichmentWorker::setUnfinishedRuns(const QString& id, std::optional<int> runs) {
  QMap<QString, int> all = readUnfinished(deps_.defaults);
  if (runs)
    all.insert(id, *runs);
  else if (!all.remove(id))
    return;
  QStringList lines;
  for (auto it = all.cbegin(); it != all.cend(); ++it)
    lines << it.key() + QLatin1Char(' ') + QString::number(*it);
  if (lines.isEmpty())
    deps_.defaults.remove(QString::fromLatin1(kEnrichmentJobInProgressKey));
  else
    deps_.defaults.setString(QString::fromLatin1(kEnrichmentJobInProgressKey), lines.join(QLatin1Char('\n')));
}

// Forgets what is kept for the save, frees the slot and starts the next one. attempts_ is left
// alone on purpose: a failed write-back also comes through here, and runJob must still find its
// count on the retry.
void SelfHostEnrichmentWorker::finishJob(const QString& id, bool counted, std::chrono::milliseconds rest) {
  setUnfinishedRuns(id, std::nullopt);
  inFlight_.remove(id);
  documents_.remove(id);
  hostOf_.remove(id);
  urgentIds_.remove(id);
  unanswered_.remove(id);
  shownWaiting_.remove(id);
  activeCount_ = std::max(0, activeCount_ - 1);
  if (counted) ++completedCount_;
  // Set before the queue is started, so that the next start already keeps to it.
  if (rest > std::chrono::milliseconds::zero()) restUntil(deps_.clock.elapsedMs() + rest.count());
  startQueuedJobs();
}

// Frees the slot as finishJob does, but keeps the save's document, host, urgent mark and record of
// unanswered runs for the next try. It starts nothing: the callers set their rests first and then
// call startQueuedJobs.
void SelfHostEnrichmentWorker::requeue(const QString& id) {
  setUnfinishedRuns(id, std::nullopt);
  inFlight_.remove(id);
  activeCount_ = std::max(0, activeCount_ - 1);
  // After a stop the save does not go back into a lane, and the host and urgent mark that stop had
  // spared for it go now.
  if (!running_ || queued_.contains(id)) {
    if (!running_) {
      hostOf_.remove(id);
      urgentIds_.remove(id);
    }
    return;
  }
  queued_.insert(id);
  // The user's save keeps its place before the backlog.
  if (urgentIds_.contains(id))
    urgent_.append(id);
  else
    queue_.append(id);
}

// Each call lengthens the host's streak and with it the rest, so it belongs to one unanswered run.
std::chrono::milliseconds SelfHostEnrichmentWorker::restHost(const QString& host) {
  HostRest& rest = hostRests_[host];
  const std::chrono::milliseconds duration = doublingRest(++rest.streak);
  rest.until = deps_.clock.elapsedMs() + duration.count();
  return duration;
}

void SelfHostEnrichmentWorker::waitForHost(const QString& id) {
  const QString host = hostOf_.value(id);
  const qint64 now = deps_.clock.elapsedMs();
  const std::chrono::milliseconds hostRest = restHost(host);
  silentHosts_.insert(host);
  std::chrono::milliseconds next = hostRest;
  // Several different hosts silent since the last answer point to the network rather than to a
  // host. With a limit of 3, the third one makes the whole queue rest, and networkRest raises the
  // streak that puts takeNextJob into probing.
  if (static_cast<int>(silentHosts_.size()) >= timing_.silentHostsBeforeOffline) {
    next = networkRest();
    restUntil(now + next.count());
  }
  qCInfo(AppLog::data, "Enrichment of %s waits for the network; its host rests %llds", qUtf8Printable(id),
         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(next).count()));
  // The rests are in place by now, so the start below passes over this host's saves and can go on
  // with another host's.
  requeue(id);
  startQueuedJobs();
}

// The Mivo server did not deliver the document, so no host is charged with it; the whole queue
// rests, longer with each failure in a row.
void SelfHostEnrichmentWorker::waitForServer(const QString& id) {
  restUntil(deps_.clock.elapsedMs() + networkRest().count());
  requeue(id);
  startQueuedJobs();
}

void SelfHostEnrichmentWorker::networkAnswered(const QString& host) {
  // hostIsGone compares this count to tell whether the network worked between two runs of a silent
  // save.
  ++answeredJobs_;
  // The network was taken for absent: the hosts' rests were its, not theirs.
  if (offlineStreak_ > 0) hostRests_.clear();
  hostRests_.remove(host);
  silentHosts_.clear();
  offlineStreak_ = 0;
  // A rest still ahead was set for want of a network or as pacing; the answer lifts it, and
  // finishJob may set a new pacing rest afterwards.
  if (restUntil_ > deps_.clock.elapsedMs()) restUntil_ = 0;
}

// Notes the run as well as judging it, so it is called once for each unanswered run.
bool SelfHostEnrichmentWorker::hostIsGone(const QString& id) {
  Unanswered& runs = unanswered_[id];
  // The run counts against the host if other jobs were answered since the last one: with 5 answers
  // noted then and 7 now it counts, with 5 still it does not, since the network itself may have
  // been away.
  if (answeredJobs_ > runs.answered) ++runs.runs;
  runs.answered = answeredJobs_;
  return runs.runs >= timing_.unreachableRunsBeforeFailing;
}

// Pacing applies while more than largeBatch saves wait; exactly that many, or fewer, give no rest.
// The running job is not in these lanes.
std::chrono::milliseconds SelfHostEnrichmentWorker::batchRest() const {
  return queue_.size() + urgent_.size() > timing_.largeBatch ? timing_.batchPace
                                                             : std::chrono::milliseconds::zero();
}

// Were the first rest 30 s and the ceiling 300 s, streaks 1 to 5 would give 30, 60, 120, 240 and
// 300 s. The loop ends at the ceiling, so a long streak does not overflow the duration.
std::chrono::milliseconds SelfHostEnrichmentWorker::doublingRest(int streak) const {
  std::chrono::milliseconds rest = timing_.networkRetry;
  for (int i = 1; i < streak && rest < timing_.networkRetryCeiling; ++i) rest *= 2;
  return std::min(rest, timing_.networkRetryCeiling);
}

// Every call lengthens the streak, so it is made once for each failure.
std::chrono::milliseconds SelfHostEnrichmentWorker::networkRest() { return doublingRest(++offlineStreak_); }

QCoro::Task<void> SelfHostEnrichmentWorker::restThenStart(QPointer<SelfHostEnrichmentWorker> self,
                                                          quint64 restGeneration,
                                                          std::chrono::milliseconds duration) {
  co_await pauseFor(self, duration);
  // A stop ended the rest, or a newer one began: that one decides.
  if (!self || self->ended_ || self->restGeneration_ != restGeneration) co_return;
  // Cleared before the start: startQueuedJobs would otherwise take this wake-up as still due and
  // might arrange no other.
  self->resting_ = false;
  self->startQueuedJobs();
}

// Gives the job's result, or none if the limit passed or the worker ends. After the limit it still
// waits for the processor to finish, so the next job does not run beside one that is winding down.
QCoro::Task<std::optional<SelfHostEnrichmentResult>> SelfHostEnrichmentWorker::runWithTimeLimit(
    SelfHostEnrichmentJob job) {
  auto race = std::make_shared<JobRace>();
  auto cancel = std::make_shared<std::atomic_bool>(false);
  // Processing begins within this call and may be over before the loop below, which therefore
  // tests the flags before it waits.
  auto processing = processInto(deps_.processor, std::move(job), cancel, race);
  // Dropped with this frame once the job has ended: no timer outlives its job.
  const std::unique_ptr<QObject> limit = deps_.clock.timeout(timing_.jobLimit, [passed = race.get()] {
    passed->limitPassed = true;
    Q_EMIT passed->changed();
  });
  // Each change of the race reaches this frame from the event loop; the worker's end finishes the
  // wait at once, since no turn of the event loop may follow it.
  const auto nextChange = [this, &race = *race]() -> QCoro::Task<void> {
    // A stop also ends this wait through endPauses while the job goes on, so waking up proves
    // nothing and the loops test the flags again.
    EndableWait wait;
    QObject delivery;  // a change still on its way here is dropped with the frame
    QObject::connect(&race, &JobRace::changed, &delivery, [&wait] { wait.end(); }, Qt::QueuedConnection);
    pauses_.insert(&wait);
    co_await wait;
    pauses_.remove(&wait);
  };
  while (!race->processed && !race->limitPassed && !ended_) co_await nextChange();
  if (race->processed) co_return std::move(race->result);
  // The limit passed, or the worker ends: the steps stop at their next check, and the job ends
  // once they have (or, when the worker ends, on its own).
  cancel->store(true);
  while (!race->processed && !ended_) co_await nextChange();
  // A result that came in after the limit is dropped, and runJob reports the timeout.
  co_return std::nullopt;
}

// The references point into runJob's frame, which awaits this coroutine and so outlasts it.
// `failure` is empty for a job that went well.
QCoro::Task<void> SelfHostEnrichmentWorker::writeBack(const SelfHostEnrichmentJob& job,
                                                      const SelfHostEnrichmentResult& result,
                                                      std::optional<QString> failure) {
  QPointer<SelfHostEnrichmentWorker> self(this);
  // The body carries the save's details whole (the server replaces the member it is sent): they
  // are read again now, so what changed during the job (a note the user wrote) goes back with it.
  QJsonValue latest = documents_.value(job.id, QJsonValue::Null);
  try {
    const QJsonValue answer = co_await deps_.server.getJSON(QStringLiteral("bookmarks/") + job.id, {});
    if (!self) co_return;
    if (const auto document = jsonMember(answer, QStringLiteral("data")); document && document->isObject())
      latest = *document;
  } catch (const V2ProductionAPIError&) {
    if (!self) co_return;  // unread: the details as the job read them
  }
  const QJsonObject body = enrichmentWriteBackBody(job, result, failure, latest, deps_.clock.now());
  // A failure here leaves as an exception; runJob catches it and decides whether to try again.
  co_await deps_.server.patch(QStringLiteral("bookmarks/") + job.id, body);
  if (self) wroteSinceLastNotification_ = true;
}

// No value means the save has been dealt with already, finished or put back into the queue, or
// that the worker ends; runJob then simply leaves.
QCoro::Task<std::optional<QJsonValue>> SelfHostEnrichmentWorker::documentForJob(
    QPointer<SelfHostEnrichmentWorker> self, QString id) {
  if (const auto kept = self->documents_.constFind(id); kept != self->documents_.cend()) co_return *kept;
  QJsonValue answer;
  std::optional<QString> failure;
  bool gone = false;
  try {
    answer = co_await self->deps_.server.getJSON(QStringLiteral("bookmarks/") + id, {});
  } catch (const V2ProductionAPIError& error) {
    // A 404 says the save no longer exists, so it is dropped without an error on show. Other
    // failures put it back to wait for the server.
    gone = error.errorCase() == V2ProductionAPIError::Case::http && error.statusCode() == 404;
    failure = describe(error);
  } catch (const std::exception& error) {
    failure = describe(error);
  }
  if (!self || self->ended_) co_return std::nullopt;
  if (gone) {
    self->finishJob(id, false, std::chrono::milliseconds::zero());
    co_return std::nullopt;
  }
  if (failure) {
    self->recordFailure(QStringLiteral("job"), *failure);
    self->waitForServer(id);
    co_return std::nullopt;
  }
  const QJsonValue document = jsonMember(answer, QStringLiteral("data")).value_or(QJsonValue::Null);
  const EnrichmentConsideration decision =
      considerBookmarkDocument(document, self->ignoreStoredVersions_, self->deps_.handlesHost);
  if (decision.outcome != EnrichmentConsideration::Outcome::enqueue || decision.id != id) {
    // Enriched, settled or changed meanwhile: the save as it is now decides.
    self->finishJob(id, false, std::chrono::milliseconds::zero());
    // Comes after finishJob, because enqueue turns away a save that still counts as running.
    if (self && decision.id == id) self->considerBookmark(document);
    co_return std::nullopt;
  }
  // Kept so that writeBack has the details as read now if its own read fails.
  self->documents_.insert(id, document);
  co_return document;
}

// Takes one save from its document to its end. While the worker lives, each way out frees the slot
// once, through finishJob or requeue; a way out without either would leave activeCount_ raised and
// the queue standing still.
QCoro::Task<void> SelfHostEnrichmentWorker::runJob(QPointer<SelfHostEnrichmentWorker> self, QString id) {
  const std::optional<QJsonValue> read = co_await documentForJob(self, id);
  if (!self || self->ended_ || !read) co_return;
  const QJsonValue& document = *read;
  const SelfHostEnrichmentJob job = SelfHostEnrichmentJob::make(id, document, self->deps_.handlesHost);
  const int unfinished = self->unfinishedRuns(id);
  if (unfinished >= kUnfinishedRunsBeforeGivingUp) {
    const QString reason =
        QStringLiteral("Mivo quit unexpectedly twice while enriching this save, so it is not tried again");
    qCCritical(AppLog::data, "Enrichment of %s was interrupted %d times; giving up", qUtf8Printable(id),
               unfinished);
    self->recordFailure(QStringLiteral("interrupted job"), reason + QLatin1Char('.'));
    SelfHostEnrichmentResult abandoned;
    abandoned.addStep({QStringLiteral("interrupted"), false, reason, false, std::nullopt});
    bool written = true;
    try {
      co_await self->writeBack(job, abandoned, reason);
    } catch (const std::exception&) {
      written = false;
    }
    if (!self) co_return;
    self->attempts_.remove(id);
    self->finishJob(id, false, self->batchRest());
    // Not written: the next start finds the mark again and does not run the job either.
    if (!written) self->setUnfinishedRuns(id, unfinished);
    co_return;
  }
  // Written (and synced) before the work starts: a crash in it leaves the mark for the next start.
  self->setUnfinishedRuns(id, unfinished + 1);
  const qint64 started = self->deps_.clock.elapsedMs();
  // The job is passed as a copy, since the write-back below still needs it.
  std::optional<SelfHostEnrichmentResult> outcome = co_await self->runWithTimeLimit(job);
  if (!self || self->ended_) co_return;

  // The worker's end was ruled out just above, so no outcome means that the time limit passed.
  if (!outcome) {
    const QString timeout =
        QStringLiteral("Enrichment timed out after %1 minutes")
            .arg(std::chrono::duration_cast<std::chrono::minutes>(self->timing_.jobLimit).count());
    SelfHostEnrichmentResult timedOut;
    timedOut.addStep({QStringLiteral("timeout"), false, timeout, false, std::nullopt});
    qCCritical(AppLog::data, "Enrichment timed out for %s", qUtf8Printable(id));
    self->recordFailure(QStringLiteral("job timeout"),
                        QStringLiteral("Enrichment took too long and was abandoned."));
    try {
      co_await self->writeBack(job, timedOut, timeout);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    self->attempts_.remove(id);
    self->finishJob(id, false, self->batchRest());
    co_return;
  }

  SelfHostEnrichmentResult result = std::move(*outcome);
  const std::optional<QString> stepsFailure = result.allStepsFailure();
  if (stepsFailure) self->recordFailure(QStringLiteral("enrichment"), *stepsFailure);
  // A save that found no answer waits, shown as queued, unless its host is gone: the network
  // answered other jobs meanwhile. That one is written as failed like any other.
  std::chrono::milliseconds rest = self->batchRest();
  if (result.waitsForNetwork()) {
    if (!self->hostIsGone(id)) {
      if (!self->shownWaiting_.contains(id) &&
          jsonTrimmedString(jsonMember(document, QLatin1String(saveKey::status))) !=
              QLatin1String("queued")) {
        // Remembered until finishJob, so that a save that waits through many tries is marked on
        // the server once. One that already read "queued" at the start of the job is not marked at
        // all.
        self->shownWaiting_.insert(id);
        auto marking = showWaiting(self, id);
      }
      self->waitForHost(id);
      co_return;
    }
    // The host's other saves still wait for it.
    self->restHost(self->hostOf_.value(id));
  } else {
    self->networkAnswered(self->hostOf_.value(id));
  }
  std::optional<QString> writeFailure;
  try {
    co_await self->writeBack(job, result, stepsFailure);
  } catch (const std::exception& error) {
    writeFailure = describe(error).left(160);
  }
  if (!self) co_return;
  if (writeFailure) {
    // Attempts 1 and 2 wait for the first and the second delay and then run the whole job again
    // through enqueue. A third failure adds a "finalize" step and writes once more with that
    // failure.
    const int attempt = self->attempts_.value(id, 0) + 1;
    self->attempts_.insert(id, attempt);
    if (attempt <= 2) {
      const std::chrono::milliseconds delay =
          attempt == 1 ? self->timing_.firstRetry : self->timing_.secondRetry;
      qCCritical(AppLog::data, "Enrichment write-back failed for %s; retry %d in %llds", qUtf8Printable(id),
                 attempt,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
      self->recordFailure(QStringLiteral("write-back"), *writeFailure);
      // The slot is freed before the delay, so other saves go on while this one waits for its
      // retry.
      self->finishJob(id, false, rest);
      auto retry = retryLater(self, id, document, delay);
      co_return;
    }
    result.addStep({QStringLiteral("finalize"), false, writeFailure, false, std::nullopt});
    try {
      co_await self->writeBack(job, result, writeFailure);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
  }
  self->attempts_.remove(id);
  qCInfo(AppLog::data, "Enriched %s in %lldms \u2014 %s", qUtf8Printable(id),
         static_cast<long long>(self->deps_.clock.elapsedMs() - started),
         qUtf8Printable(stepSummary(result)));
  self->finishJob(id, true, rest);
  self->scheduleWriteNotification();
}

QCoro::Task<void> SelfHostEnrichmentWorker::showWaiting(QPointer<SelfHostEnrichmentWorker> self, QString id) {
  try {
    co_await self->deps_.server.patch(QStringLiteral("bookmarks/") + id, waitingStatusBody());
  } catch (const std::exception& error) {
    // A warning is enough: the save is already back in the queue, and this status serves only to
    // show that.
    qCWarning(AppLog::data, "Could not mark %s as waiting: %s", qUtf8Printable(id), error.what());
    co_return;
  }
  // The views show the save's new state.
  if (!self) co_return;
  self->wroteSinceLastNotification_ = true;
  self->scheduleWriteNotification();
}

// The document is taken by value because runJob's frame, which held it, ends while the delay runs.
QCoro::Task<void> SelfHostEnrichmentWorker::retryLater(QPointer<SelfHostEnrichmentWorker> self, QString id,
                                                       QJsonValue document, std::chrono::milliseconds delay) {
  co_await pauseFor(self, delay);
  if (!self || !self->running_) co_return;
  // finishJob has taken away the urgent mark, so the retry joins the end of the backlog unless the
  // user has named the save again.
  self->enqueue(id, document);
}

void SelfHostEnrichmentWorker::scheduleWriteNotification() {
  if (!wroteSinceLastNotification_) return;
  // Each call makes the earlier waits void: with a debounce of 3 s, writes at 0, 1 and 2 s lead to
  // one signal at 5 s.
  auto waiting = notifyAfterDebounce(this, ++notifyGeneration_);
}

QCoro::Task<void> SelfHostEnrichmentWorker::notifyAfterDebounce(QPointer<SelfHostEnrichmentWorker> self,
                                                                quint64 generation) {
  co_await pauseFor(self, self->timing_.notifyDebounce);
  if (!self || self->notifyGeneration_ != generation || !self->wroteSinceLastNotification_) co_return;
  // Cleared before the signal, so that a write begun by a slot counts for the next one and nothing
  // is touched if a slot destroys the worker.
  self->wroteSinceLastNotification_ = false;
  Q_EMIT self->enrichmentDidWrite();
}

}  // namespace mivo

#include "SelfHostEnrichmentWorker.moc"
