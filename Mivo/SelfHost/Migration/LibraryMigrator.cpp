/*
 * Drives a survey or a copy run as a coroutine and keeps the state that the sheet reads. A public
 * call first checks isBusy(), then prepare() loads the direction's checkpoint and makes a new
 * cancel token, and the job builds one client per side. A run takes the source's inventory, copies
 * family after family through forEachPage(), and ends with a verification. Phase and progress
 * change through setters that emit the signals, and progress reaches the disk only once it is
 * copied into the checkpoint. Exceptions that leave a job's steps become its final phase.
 */
#include "SelfHost/Migration/LibraryMigrator.hpp"

#include "Data/CountText.hpp"
#include "Data/PagingRule.hpp"

#include <QTimeZone>
#include <QVariantMap>
#include <algorithm>

#include "Data/AppLog.hpp"
#include "SelfHost/Migration/MigrationDocuments.hpp"
#include "SelfHost/Migration/MigrationEndpoints.hpp"

namespace mivo {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& migratedRecordCollections() {
  static const QStringList names{QStringLiteral("notes"),      QStringLiteral("picks"),
                                 QStringLiteral("plans"),      QStringLiteral("canvases"),
                                 QStringLiteral("moodboards"), QStringLiteral("creatorDrafts")};
  return names;
}

// The saver gets callbacks instead of values: the folder is asked for through env_, and the
// checkpoint is read at the moment of a write, not at the moment a write was requested.
LibraryMigrator::LibraryMigrator(Environment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      network_(std::make_unique<QNetworkAccessManager>()),
      cancel_(std::make_shared<MigrationCancelToken>()),
      saver_([this] { return env_.checkpointFolder ? env_.checkpointFolder() : QString(); },
             [this]() -> const MigrationCheckpoint& {
               // Every write carries the counts as they stand.
               copyProgressIntoCheckpoint();
               return checkpoint_;
             }) {
  // Without a callback from the environment, days carry the system's time zone identifier. After
  // this line env_.timeZone can be called without a null test.
  if (!env_.timeZone) env_.timeZone = [] { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); };
  rowsTimer_.setSingleShot(true);
  rowsTimer_.setInterval(100);
  rowsModel_ = std::make_unique<MigrationProgressModel>([this] { return progressRows(); });
  connect(&rowsTimer_, &QTimer::timeout, rowsModel_.get(), &MigrationProgressModel::refresh);
  // A running timer is left alone, not restarted. With a steady stream of changes a restart would
  // push the refresh back each time and the rows would stand still; this way 50 changes within 100
  // ms give one refresh.
  connect(this, &LibraryMigrator::progressChanged, this, [this] {
    if (!rowsTimer_.isActive()) rowsTimer_.start();
  });
  // A new phase shows at once (a row's state word follows it).
  connect(this, &LibraryMigrator::stateChanged, this, [this] {
    // The refresh below already shows the pending counts, so the waiting one is dropped.
    rowsTimer_.stop();
    rowsModel_->refresh();
  });
}

// The last write has to happen in this body, because the saver's callbacks read env_ and
// checkpoint_, which must still exist. The server is released after it, in case a job was still
// holding it.
LibraryMigrator::~LibraryMigrator() {
  cancel_->cancel();
  saver_.flush(false);
  holdServer(false);
}

// Repeated calls with the same value are dropped, so the callback sees strict pairs of true and
// false. The destructor can therefore release without knowing whether a job already did.
void LibraryMigrator::holdServer(bool held) {
  if (held == holding_) return;
  holding_ = held;
  if (env_.holdServer) env_.holdServer(held);
}

// The ready phase does not count as busy, so a run can follow a survey directly.
bool LibraryMigrator::isBusy() const {
  return phase_.kind == Phase::Kind::running || phase_.kind == Phase::Kind::surveying ||
         phase_.kind == Phase::Kind::verifying;
}

// A family without an entry reads as default progress. The result is a copy: the mark functions
// change it and store it back through setProgress().
FamilyProgress LibraryMigrator::progressOf(MigrationFamily family) const {
  const auto it = progress_.find(family);
  return it == progress_.end() ? FamilyProgress{} : it->second;
}

// An environment callback that is not set counts as a no: no self-host endpoint, or nobody signed
// in.
std::optional<QString> LibraryMigrator::preflightMessage(MigrationDirection direction) const {
  const bool selfHost = env_.selfHostedEndpoint && env_.selfHostedEndpoint().has_value();
  const bool signedIn = env_.cloudSignedIn && env_.cloudSignedIn();
  return migrationPreflightMessage(direction, selfHost, signedIn);
}

std::pair<MigrationEndpoint, MigrationEndpoint> LibraryMigrator::endpoints(
    MigrationDirection direction) const {
  if (const auto message = preflightMessage(direction)) throw MigrationHTTPError::unavailable(*message);
  // The preflight asked for this endpoint too but did not hand it on, so the new answer is checked
  // again before it is dereferenced.
  const auto selfHost = env_.selfHostedEndpoint ? env_.selfHostedEndpoint() : std::nullopt;
  if (!selfHost) throw MigrationHTTPError::unavailable(QString::fromUtf8(kLocalServerOffText));
  if (direction == MigrationDirection::cloudToSelfHosted) return {env_.cloudEndpoint, *selfHost};
  return {*selfHost, env_.cloudEndpoint};
}

// The client takes the token that is current now, so it must be created after prepare(). Both
// clients of a job then share one token, and a single cancel() reaches both.
std::unique_ptr<MigrationHTTPClient> LibraryMigrator::client(const MigrationEndpoint& endpoint) const {
  MigrationHTTPClient::Options options;
  options.network = network_.get();
  options.cloudToken = env_.cloudToken;
  options.cancel = cancel_;
  options.retryAfter429Ms = env_.retryAfter429Ms;
  options.maxMediaBytes = env_.maxMediaBytes;
  return std::make_unique<MigrationHTTPClient>(endpoint, std::move(options));
}

// ---- the sheet's operations ----

void LibraryMigrator::survey(const QString& direction) {
  // An unknown direction text is ignored without a signal or a phase change.
  if (const auto d = migrationDirectionFromRaw(direction)) survey(*d);
}

void LibraryMigrator::start(const QString& direction) {
  if (const auto d = migrationDirectionFromRaw(direction)) start(*d);
}

// Resets what belongs to the previous job and takes over the progress stored for this direction.
// The last survey stays visible until a new one replaces it.
void LibraryMigrator::prepare(MigrationDirection direction) {
  direction_ = direction;
  errors_.clear();
  verification_.reset();
  incomplete_.clear();
  notices_.clear();
  checkpoint_ = loadCheckpoint(env_.checkpointFolder ? env_.checkpointFolder() : QString(), direction);
  progress_ = checkpoint_.progress;
  // A new token, so that a cancel aimed at the previous job does not stop this one.
  cancel_ = std::make_shared<MigrationCancelToken>();
  Q_EMIT errorsChanged();
  Q_EMIT verificationChanged();
  Q_EMIT noticesChanged();
  Q_EMIT progressChanged();
}

void LibraryMigrator::survey(MigrationDirection direction) {
  if (isBusy()) return;
  prepare(direction);
  // The phase is set before the job begins. From here on isBusy() is true, and a second survey or
  // start returns at once.
  setPhase({Phase::Kind::surveying, MigrationFamily::media, {}});
  QCoro::connect(surveyJob(direction), this, [] {});
}

void LibraryMigrator::start(MigrationDirection direction) {
  if (isBusy()) return;
  prepare(direction);
  setPhase({Phase::Kind::running, MigrationFamily::media, {}});
  QCoro::connect(runJob(direction), this, [] {});
}

// Starts a whole new run, not a pass over the failed items alone: what did arrive is found at the
// destination and skipped. The families are gathered first because start() clears the errors. The
// total is kept while done and skipped return to zero, and dropping the cursors makes those lists
// begin at their head.
void LibraryMigrator::retryFailed() {
  if (!direction_ || isBusy()) return;
  std::set<MigrationFamily> families;
  for (const auto& error : errors_) families.insert(error.family);
  if (families.empty()) return;
  for (auto family : families) {
    setProgress(family, FamilyProgress{0, progressOf(family).total, 0, false});
    checkpoint_.dropCursors(family);
  }
  copyProgressIntoCheckpoint();
  // This write must come before start(), because prepare() reads the checkpoint back from its
  // folder and would otherwise bring the old cursors and counts back.
  flushCheckpoint();
  start(*direction_);
}

// Only signals the token. The phase becomes cancelled later, when the job reaches a check and
// MigrationCancelled arrives in its handler.
void LibraryMigrator::cancel() { cancel_->cancel(); }

// ---- jobs ----

QCoro::Task<void> LibraryMigrator::surveyJob(MigrationDirection direction) {
  // Held before the endpoints are asked for. Both handlers below run on to the end of the
  // function, so success, cancel and failure all reach the release.
  holdServer(true);
  try {
    const auto ends = endpoints(direction);
    auto source = client(ends.first);
    auto destination = client(ends.second);
    const LibraryInventory held = co_await takeInventory(*source, true);
    const LibraryInventory there = co_await takeInventory(*destination, false);
    takeSurvey(held, held.presentIn(there, checkpoint_.mediaMap));
    flushCheckpoint();
    setPhase({Phase::Kind::ready, MigrationFamily::media, {}});
  } catch (const MigrationCancelled&) {
    setPhase({Phase::Kind::cancelled, MigrationFamily::media, {}});
  } catch (const std::exception& error) {
    setPhase({Phase::Kind::failed, MigrationFamily::media, migrationErrorDescription(error)});
  }
  holdServer(false);
}

// Finished means that the job got to its end, not that everything was copied: a list cut short
// does not stop the run. everythingArrived() answers the stricter question.
QCoro::Task<void> LibraryMigrator::runJob(MigrationDirection direction) {
  holdServer(true);
  try {
    co_await run(direction);
    setPhase({Phase::Kind::verifying, MigrationFamily::media, {}});
    verification_ = co_await computeVerification(direction);
    // Announced before the finished phase, so the check's results can already be read when that
    // phase shows.
    Q_EMIT verificationChanged();
    setPhase({Phase::Kind::finished, MigrationFamily::media, {}});
  } catch (const MigrationCancelled&) {
    setPhase({Phase::Kind::cancelled, MigrationFamily::media, {}});
  } catch (const std::exception& error) {
    setPhase({Phase::Kind::failed, MigrationFamily::media, migrationErrorDescription(error)});
  }
  // The source inventory is kept through the verification, which compares against the source as
  // the run found it, and is dropped on every outcome.
  runSource_.reset();
  // Placed after the handlers so that a cancelled or failed run also leaves its latest progress
  // and cursors for the next one.
  flushCheckpoint();
  holdServer(false);
}

// What is present counts as both done and skipped. With 120 units at the source and 80 of them at
// the destination, the family shows total 120, done 80, skipped 80, and is not finished.
void LibraryMigrator::takeSurvey(const LibraryInventory& source, const FamilyCounts& present) {
  const FamilyCounts counts = source.counts();
  survey_ = MigrationSurvey{counts, QDateTime::currentDateTime(), source.recordCounts()};
  Q_EMIT surveyChanged();
  for (auto family : kMigrationFamilies) {
    const int there = countOf(present, family);
    setProgress(family, FamilyProgress{there, countOf(counts, family), there, false});
  }
}

QCoro::Task<void> LibraryMigrator::run(MigrationDirection direction) {
  const auto ends = endpoints(direction);
  auto source = client(ends.first);
  auto destination = client(ends.second);
  // Every run starts from what the source holds now: each family is walked whole and the units
  // the destination lacks are sent, whatever an earlier run finished.
  runSource_ = co_await takeInventory(*source, true);
  // Nothing is counted as present here, because the passes count each skipped unit themselves.
  // Starting at 80 of 120 and then skipping those 80 again would end at 200 of 120.
  takeSurvey(*runSource_, {});
  flushCheckpoint();
  for (auto family : kMigrationFamilies) {
    cancel_->check();
    setPhase({Phase::Kind::running, family, {}});
    const bool complete = co_await copyFamily(family, *source, *destination);
    if (complete) {
      markFinished(family);
    } else {
      // A list cut short: the family stays open with its cursor kept, for the next run.
      incomplete_.insert(family);
      copyProgressIntoCheckpoint();
      flushCheckpoint();
    }
  }
}

QCoro::Task<bool> LibraryMigrator::copyFamily(MigrationFamily family, MigrationHTTPClient& source,
                                              MigrationHTTPClient& destination) {
  switch (family) {
    case MigrationFamily::media:
      co_return co_await copyMedia(source, destination);
    case MigrationFamily::bookmarks:
      co_return co_await copyBookmarks(source, destination);
    case MigrationFamily::dayDumps:
      co_return co_await copyDayDumps(source, destination);
    case MigrationFamily::records:
      co_return co_await copyRecords(source, destination);
    case MigrationFamily::customCollections:
      co_return co_await copyCustomCollections(source, destination);
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  co_return true;
}

// ---- paging ----

QCoro::Task<LibraryMigrator::Walk> LibraryMigrator::forEachPage(MigrationHTTPClient& client, QString path,
                                                                QString itemsKey,
                                                                std::optional<QString> cursorKey,
                                                                PageHandler handler,
                                                                std::optional<MigrationFamily> family) {
  // A walk starts at the list's head, where the units added since come first; only a walk cut
  // short at the page cap goes on where it stopped.
  std::optional<QString> cursor;
  // Without a cursor key the walk starts at the head and leaves no cursor behind.
  if (cursorKey)
    if (const auto it = checkpoint_.cursors.find(*cursorKey);
        it != checkpoint_.cursors.end() && !it->second.isEmpty())
      cursor = it->second;
  // Counts the pages of this walk only, so a resumed walk has the full cap ahead of it again.
  int pages = 0;
  for (;;) {
    cancel_->check();
    MigrationQuery query;
    query.append({QStringLiteral("limit"), QString::number(kPageSize)});
    if (cursor && !cursor->isEmpty()) query.append({QStringLiteral("cursor"), *cursor});
    auto pending = client.get(path, query);
    const QJsonObject reply = co_await std::move(pending);
    const QJsonArray items = pageItems(reply, itemsKey);
    PageWalk::checkPage(static_cast<std::size_t>(items.size()), kPageSize,
                        QStringLiteral("items of \u201c%1\u201d").arg(path),
                        client.endpoint().usesPinnedSession ? V2Server::selfHost : V2Server::cloud);
    auto pending2 = handler(items);
    co_await std::move(pending2);
    const auto next = nextCursor(reply);
    // A page without a next cursor ends the list, however many items it holds (a full last page
    // is what an exact multiple of the page size gives); the count check after the run says
    // whether everything arrived.
    if (!next) {
      // The list was read to its end, so a stored cursor is removed; otherwise the next walk would
      // begin in the middle and miss newer units at the head.
      if (cursorKey && checkpoint_.cursors.erase(*cursorKey) > 0) saveCheckpoint();
      co_return Walk{true};
    }
    // Tested only when more pages follow. With 100 items a page and a cap of 500, a list of 50,000
    // items ends as complete on its 500th page, while one of 50,001 is cut short.
    if (++pages >= kPageCap) {
      if (cursorKey) {
        // Stored only after the handler is done with the page, so the next run resumes at the
        // first page that was not handled.
        checkpoint_.cursors[*cursorKey] = *next;
        saveCheckpoint();
      }
      if (family) reportCutShort(*family, path);
      co_return Walk{false};
    }
    cursor = next;
  }
}

// The log gets a line each time, while the same notice is shown only once until prepare() clears
// the list.
void LibraryMigrator::reportCutShort(MigrationFamily family, const QString& path) {
  const QString text =
      familyLabel(family) +
      QStringLiteral(": stopped after %1 pages of \u201c%2\u201d. Run again to copy the rest.")
          .arg(countText(kPageCap), path);
  qCWarning(AppLog::selfHost, "migration %s: list %s cut short", qPrintable(rawValue(family)),
            qPrintable(path));
  if (!notices_.contains(text)) {
    notices_ << text;
    Q_EMIT noticesChanged();
  }
}

// ---- state ----

void LibraryMigrator::setPhase(Phase phase) {
  // The comparison covers kind, family and message, so moving from one running family to the next
  // still emits the signal.
  if (phase_ == phase) return;
  phase_ = std::move(phase);
  Q_EMIT stateChanged();
}

void LibraryMigrator::setCurrentItem(const QString& text) {
  if (currentItem_ == text) return;
  currentItem_ = text;
  Q_EMIT currentItemChanged();
}

// Changes memory only. The checkpoint receives the counts when it is written.
void LibraryMigrator::setProgress(MigrationFamily family, FamilyProgress value) {
  progress_[family] = value;
  Q_EMIT progressChanged();
}

void LibraryMigrator::setTotal(MigrationFamily family, int total) {
  FamilyProgress p = progressOf(family);
  p.total = total;
  setProgress(family, p);
}

void LibraryMigrator::markDone(MigrationFamily family) {
  FamilyProgress p = progressOf(family);
  ++p.done;
  setProgress(family, p);
}

// A skipped unit counts as done too, so the bar can fill up: 4 units already there and 6 sent give
// done 10 and skipped 4.
void LibraryMigrator::markSkipped(MigrationFamily family) {
  FamilyProgress p = progressOf(family);
  ++p.done;
  ++p.skipped;
  setProgress(family, p);
}

void LibraryMigrator::markFinished(MigrationFamily family) {
  FamilyProgress p = progressOf(family);
  p.finished = true;
  setProgress(family, p);
  copyProgressIntoCheckpoint();
  flushCheckpoint();
}

// Records the failure without touching the counts or the phase. The description is taken now,
// because the exception belongs to the caller.
void LibraryMigrator::recordError(MigrationFamily family, const QString& itemID,
                                  const std::exception& error) {
  const QString message = migrationErrorDescription(error);
  errors_.push_back(MigrationItemError{QUuid::createUuid(), family, itemID, message});
  qCCritical(AppLog::selfHost, "migration %s %s: %s", qPrintable(rawValue(family)), qPrintable(itemID),
             qPrintable(message));
  Q_EMIT errorsChanged();
}

void LibraryMigrator::saveCheckpoint() { saver_.request(); }

void LibraryMigrator::flushCheckpoint() { saver_.flush(); }

// ---- what the sheet shows ----

QString LibraryMigrator::phaseName() const {
  switch (phase_.kind) {
    case Phase::Kind::running:
      return QStringLiteral("running");
    case Phase::Kind::failed:
      return QStringLiteral("failed");
    case Phase::Kind::idle:
      return QStringLiteral("idle");
    case Phase::Kind::surveying:
      return QStringLiteral("surveying");
    case Phase::Kind::ready:
      return QStringLiteral("ready");
    case Phase::Kind::verifying:
      return QStringLiteral("verifying");
    case Phase::Kind::finished:
      return QStringLiteral("finished");
    case Phase::Kind::cancelled:
      return QStringLiteral("cancelled");
  }
  return {};
}

// Other phases carry a family as well, usually the default media, so it is passed on only while
// running.
QString LibraryMigrator::runningFamilyName() const {
  return phase_.kind == Phase::Kind::running ? rawValue(phase_.family) : QString();
}

QString LibraryMigrator::failureMessage() const {
  return phase_.kind == Phase::Kind::failed ? phase_.message : QString();
}

QVariantList LibraryMigrator::progressRows() const {
  QVariantList rows;
  for (auto family : kMigrationFamilies) {
    const FamilyProgress p = progressOf(family);
    QString state;
    // Only a family without a total needs a word in place of its numbers. The finished test comes
    // first, so an empty family that is through reads as nothing to move even while its phase is
    // still current.
    if (p.total < 1) {
      if (p.finished)
        state = QStringLiteral("Nothing to move");
      else if (phase_.kind == Phase::Kind::running && phase_.family == family)
        state = QStringLiteral("Counting\u2026");
      else
        state = QStringLiteral("Waiting");
    }
    QString counts = countText(p.done) + QLatin1Char('/') + countText(p.total);
    if (p.skipped > 0)
      counts += QStringLiteral(" \u00b7 ") + countText(p.skipped) + QStringLiteral(" already there");
    // Done can pass the total when the source grows after it was counted. At 121 of 120 the bar's
    // value stays at 1.0, while the text shows the real counts. A total of zero gives 0.0 instead
    // of a division by zero.
    rows.append(
        QVariantMap{{QStringLiteral("family"), rawValue(family)},
                    {QStringLiteral("label"), familyLabel(family)},
                    {QStringLiteral("done"), p.done},
                    {QStringLiteral("total"), p.total},
                    {QStringLiteral("value"), p.total > 0 ? std::min(1.0, double(p.done) / p.total) : 0.0},
                    {QStringLiteral("finished"), p.finished},
                    {QStringLiteral("hasTotal"), p.total >= 1},
                    {QStringLiteral("stateWord"), state},
                    {QStringLiteral("countText"), counts}});
  }
  return rows;
}

QVariantList LibraryMigrator::errorRows() const {
  QVariantList rows;
  for (const auto& e : errors_)
    rows.append(familyLabel(e.family) + QStringLiteral(": ") + e.itemID + QStringLiteral(" \u2014 ") +
                e.message);
  return rows;
}

QString LibraryMigrator::errorCountLine() const {
  const auto n = errors_.size();
  return countedText(static_cast<qint64>(n), QStringLiteral("item"), QStringLiteral("items")) +
         QStringLiteral(" could not be copied.");
}

// False until a verification exists. The cut-short lists are tested separately, so a family left
// open prevents a yes even when the check finds nothing missing.
bool LibraryMigrator::everythingArrived() const {
  return verification_ && verification_->missingFamilies().empty() && incomplete_.empty();
}

bool LibraryMigrator::anythingThere() const {
  return std::any_of(progress_.begin(), progress_.end(),
                     [](const auto& entry) { return entry.second.skipped > 0; });
}

QVariantList LibraryMigrator::checkRows() const {
  QVariantList rows;
  if (!verification_) return rows;
  for (auto family : kMigrationFamilies) {
    const int expected = countOf(verification_->expected, family);
    const int found = countOf(verification_->found, family);
    // A family that is empty on both sides gets no row.
    if (expected <= 0 && found <= 0) continue;
    // With 120 expected and 117 found the row says 117 of 120 and 3 missing. If more is found than
    // expected, the copied figure is capped at the expected one and the missing text stays empty.
    rows.append(QVariantMap{{QStringLiteral("text"), familyLabel(family) + QStringLiteral(": copied ") +
                                                         countText(std::min(found, expected)) +
                                                         QStringLiteral(" of ") + countText(expected)},
                            {QStringLiteral("missing"), found < expected ? QStringLiteral("\u2014 ") +
                                                                               countText(expected - found) +
                                                                               QStringLiteral(" missing")
                                                                         : QString()}});
  }
  return rows;
}

}  // namespace mivo
