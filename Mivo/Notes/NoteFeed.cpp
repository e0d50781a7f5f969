/*
 * Fills the published list of notes from the cache and the server through the runs in loads_,
 * which call back the lambdas set up here. During a load, readServerCopies picks out of each page
 * the copies that writes wait for, and publish lays the unsent texts over the notes before the
 * list gets them. lastRefreshedAt_ is set when a load ends well; both the refresh interval and the
 * choice to show cached notes during a load rest on it.
 */
#include "Notes/NoteFeed.hpp"

#include <QPointer>

#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/PublishedNotes.hpp"
#include "Notes/UnsentNoteLedger.hpp"

namespace mivo {

NoteFeed::NoteFeed(Dependencies deps) : deps_(std::move(deps)) {}

NoteFeed::~NoteFeed() = default;

void NoteFeed::refresh(bool force) {
  startSelfHostPolling();
  if (loads_.isRunning()) return;
  // With notes shown and the last good load 119 s ago this returns; at 120 s it loads. An empty
  // list loads at any age.
  if (!force && !deps_.list.notes().empty() && lastRefreshedAt_ &&
      deps_.now() - *lastRefreshedAt_ < kRefreshTTL)
    return;
  startLoad();
}

RecordListSource<Note> NoteFeed::cachedSource() const {
  RecordListSource<Note> source;
  source.collection = QString::fromLatin1(kNotesCollection);
  source.cachedRecordLimit = kCachedRecordLimit;
  source.order = &PublishedNotes::sortNewestFirst;
  source.shown = [this]() -> const std::vector<Note>& { return deps_.list.notes(); };
  return source;
}

QCoro::Task<void> NoteFeed::showCached() {
  const QPointer<const QObject> self(this);
  try {
    // Taken before the wait for the ledger, so that a reset during that wait is noticed and
    // nothing outdated is shown.
    const quint64 generation = loads_.generation();
    co_await whileAlive(self, deps_.ledger.load());
    if (!loads_.isCurrent(generation)) co_return;
    RecordListSource<Note> source = cachedSource();
    source.publish = [this](std::vector<Note> notes) {
      deps_.ledger.overlay(notes, false);
      deps_.list.publish(std::move(notes));
    };
    co_await loads_.showCached(self, deps_.client, deps_.cache, std::move(source));
  } catch (const ServiceClosed&) {
    // The service is gone: nothing is shown.
  }
}

void NoteFeed::startLoad() {
  RecordListSource<Note> source = cachedSource();
  source.pageLimit = kPageSize;
  source.maximumRecords = kMaxListedRecords;
  source.noun = QStringLiteral("notes");
  // Shared by the page and publish lambdas below, which outlive this call; each load gets its own
  // flag.
  auto askedServer = std::make_shared<bool>(false);
  source.page = [this, self = QPointer<const QObject>(this),
                 askedServer](std::optional<QString> cursor) -> QCoro::Task<RecordListPage<Note>> {
    // Only before the first page (no cursor): once the ledger is loaded, the notes already on
    // screen get their unsent texts without waiting for the server.
    if (!cursor && co_await whileAlive(self, deps_.ledger.load()) && !deps_.list.notes().empty()) {
      std::vector<Note> shown = deps_.list.notes();
      deps_.ledger.overlay(shown, false);
      deps_.list.publish(std::move(shown));
    }
    *askedServer = true;
    V2ProfileNotesPage page =
        co_await whileAlive(self, deps_.api.notesPage(kPageSize, true, std::move(cursor)));
    // Has to run before page.notes is moved into the result.
    readServerCopies(page.notes);
    RecordListPage<Note> out{std::move(page.notes), std::move(page.nextCursor)};
    co_return out;
  };
  source.publish = [this, askedServer](std::vector<Note> notes) {
    // The cached copies are shown only until the server has answered once: after that the list
    // on screen is at least as new as the cache (a reload after the app's own write would
    // otherwise show the older cached note over it).
    if (!*askedServer && lastRefreshedAt_) return;
    deps_.ledger.overlay(notes, *askedServer);
    deps_.list.publish(std::move(notes));
  };
  RecordListRuns<Note>::Ends ends;
  // The error and the time are updated before the signal, so slots of `loaded` see the new state.
  ends.loaded = [this] {
    setLastError(std::nullopt);
    lastRefreshedAt_ = deps_.now();
    Q_EMIT loaded();
  };
  ends.failed = [this](const std::exception& error) {
    const QString description = describeNoteError(error);
    setLastError(description);
    qCCritical(AppLog::data, "V2 notes refresh failed: %s", qPrintable(description));
  };
  loads_.start(QPointer<const QObject>(this), deps_.client, deps_.cache, std::move(source), std::move(ends));
}

QCoro::Task<void> NoteFeed::waitForLoad(OutsideWaits::Ref callerWaits) {
  return loads_.wait(deps_.waits, std::move(callerWaits));
}

QCoro::Task<std::optional<Note>> NoteFeed::serverCopy(QString id) {
  // An earlier copy is dropped and the id registered before the load starts, so only a page read
  // from here on can supply the result.
  fetched_.remove(id);
  wanted_.insert(id);
  startLoad();  // after a running load, which may have read the server before
  co_await waitForLoad();
  // The first wait may end with a load that was already running; the one requested here is then
  // still going and needs a second wait.
  if (!fetched_.contains(id) && loads_.isRunning()) co_await waitForLoad();
  wanted_.remove(id);
  if (!fetched_.contains(id)) co_return std::nullopt;
  co_return fetched_.take(id);
}

void NoteFeed::readServerCopies(const std::vector<Note>& page) {
  // With no waiting write and no queued change there is nothing to match, so the page is not
  // walked.
  if (wanted_.isEmpty() && deps_.ledger.writes().isEmpty()) return;
  for (const Note& copy : page) {
    const QString id = copy.id();
    if (wanted_.contains(id)) fetched_.insert(id, copy);
    // The server holds the queued change: it went out with the queue.
    const auto queued = deps_.ledger.writes().constFind(id);
    if (queued != deps_.ledger.writes().constEnd() && queued->over(copy).isEmpty()) {
      auto forgotten = deps_.ledger.forgetWrite(id);
      Q_UNUSED(forgotten)
    }
  }
}

void NoteFeed::startSelfHostPolling() {
  if (!isSelfHostedBackend(deps_.client.context().defaults)) return;
  polling_ = true;
}

void NoteFeed::selfHostNotesDidChange() {
  // Change notices count only after startSelfHostPolling has found a self-hosted backend, and
  // until the next reset.
  if (!polling_) return;
  startSelfHostPolling();
  startLoad();
}

void NoteFeed::reset() {
  // A serverCopy still waiting finds no fetched copy after this and returns none, unless a later
  // page brings one it wants. Clearing the refresh time lets the next load show cached notes
  // again.
  wanted_.clear();
  fetched_.clear();
  loads_.reset();
  polling_ = false;
  lastRefreshedAt_.reset();
}

void NoteFeed::setLoading(bool loading) {
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  Q_EMIT isLoadingChanged();
}

void NoteFeed::setLastError(std::optional<QString> error) {
  if (lastError_ == error) return;
  lastError_ = std::move(error);
  Q_EMIT lastErrorChanged();
}

}  // namespace mivo
