/*
 * Keeps the list of canvases, newest first, in step with the server, the outbox and the local
 * cache. Loads run through loads_, which publishes listings back into canvases_; creates, edits
 * and deletes register with it so that a listing read meanwhile does not undo them. Each write
 * notes the load generation before it first suspends and changes the list only if that generation
 * is still current. Graph and title edits go straight to the server with a version check, merge on
 * a conflict, and fall back to the outbox on other failures. Coroutines hold a QPointer to the
 * service and leave by ServiceClosed once it is gone.
 */
#include "Canvas/CanvasService.hpp"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <algorithm>

#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/CollectionRecordWriter.hpp"
#include "Data/ConflictRefusal.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/OffMain.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/RecordListLoader.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2CollectionDataAPI.hpp"
#include "Data/V2Date.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

namespace {

// Stable, so canvases with the same updatedAt keep their relative order and do not swap places
// between refreshes.
void sortNewestFirst(std::vector<MivoCanvas>& canvases) {
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const MivoCanvas& a, const MivoCanvas& b) { return a.updatedAt > b.updatedAt; });
}

QString collection() { return QString::fromLatin1(kCanvasesCollection); }

// notes() returns a reference, so its fallback must outlive the call; a static empty list does.
const std::vector<Note>& noNotes() {
  static const std::vector<Note> none;
  return none;
}

const BookmarkRows& noBookmarks() {
  static const BookmarkRows none;
  return none;
}

}  // namespace

CanvasService::CanvasService(Dependencies deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // What the outbox refused is the server's to tell again: the next listing shows it.
  connect(&deps_.client, &V2ProductionAPIClient::mutationsRefused, this, [this] { loads_.forgetKept(); });
}

CanvasService::~CanvasService() { endWaitsOf(*this); }

// The id is taken by value and lives in the coroutine's frame, so the condition may refer to it
// for as long as the wait lasts. The condition looks the canvas up in the list, and the list's
// change signal is what the wait listens to.
QCoro::Task<SignalWait> CanvasService::untilListed(QString id, std::chrono::milliseconds limit) {
  co_return co_await untilOrEnd(
      *this, &CanvasService::canvasesChanged, [this, &id] { return canvasById(id).has_value(); },
      waitsOf(*this), limit);
}

double CanvasService::now() const { return deps_.now ? deps_.now() : epochSecondsNow(); }

const std::vector<Note>& CanvasService::notes() const { return deps_.notes ? deps_.notes() : noNotes(); }

BookmarkRows CanvasService::bookmarks() const { return deps_.bookmarks ? deps_.bookmarks() : noBookmarks(); }

void CanvasService::refresh(bool force) {
  // A running load is never doubled, not even by force.
  if (loads_.isRunning()) return;
  // Only a non-empty list that was loaded within kRefreshTTL seconds is left alone. An empty list
  // loads again on each call, and as a failed load does not set lastRefreshedAt_, it does not put
  // off the next try.
  if (!force && !canvases_.empty() && lastRefreshedAt_ && now() - *lastRefreshedAt_ < kRefreshTTL) return;
  startLoad();
}

QCoro::Task<void> CanvasService::waitForLoad() { return loads_.wait(waitsOf(*this)); }

// The part of a load's description that showCached() and startLoad() share: where records are
// kept, how they are ordered and how they reach canvases_. startLoad() adds the paging from the
// server.
RecordListSource<MivoCanvas> CanvasService::cachedSource() {
  RecordListSource<MivoCanvas> source;
  source.collection = collection();
  source.cachedRecordLimit = kCachedRecordLimit;
  source.order = &sortNewestFirst;
  source.shown = [this]() -> const std::vector<MivoCanvas>& { return canvases_; };
  source.publish = [this](std::vector<MivoCanvas> canvases) { publish(std::move(canvases)); };
  return source;
}

QCoro::Task<void> CanvasService::showCached() {
  const QPointer<const QObject> self(this);
  try {
    co_await loads_.showCached(self, deps_.client, deps_.cache, cachedSource());
  } catch (const ServiceClosed&) {
    // The service is gone: nothing is shown.
  }
}

void CanvasService::resetUnlessOwnedBy(const std::optional<QString>& owner) {
  // An unknown owner also resets, so one account's canvases do not stay on show when it is unclear
  // whose they are.
  if (!owner || !loads_.showsCacheOf(*owner)) reset();
}

void CanvasService::startLoad() {
  RecordListSource<MivoCanvas> source = cachedSource();
  source.pageLimit = kPageSize;
  source.maximumRecords = kMaxListedRecords;
  source.noun = QStringLiteral("canvases");
  source.page = [this](std::optional<QString> cursor) -> QCoro::Task<RecordListPage<MivoCanvas>> {
    V2CollectionDataAPI api(deps_.client);
    auto page = co_await api.recordsPage<CanvasRecordForm>(collection(), kPageSize, std::move(cursor));
    RecordListPage<MivoCanvas> out{{}, std::move(page.nextCursor)};
    out.records.reserve(page.records.size());
    for (auto& record : page.records) {
      // The id and version come with the record, not from its decoded form, so they are copied
      // onto the canvas here. writeCanvas() later sends serverVersion back as its condition, and
      // without it an edit would go out unchecked.
      record.model.canvas.setStoredID(record.documentID);
      record.model.canvas.serverVersion = record.version;
      out.records.push_back(std::move(record.model.canvas));
    }
    co_return out;
  };
  RecordListRuns<MivoCanvas>::Ends ends;
  // Only a load that succeeds starts the freshness period and clears the earlier failure.
  ends.loaded = [this] {
    lastRefreshedAt_ = now();
    setLoadFailure({});
  };
  ends.failed = [this](const std::exception& error) {
    qCCritical(AppLog::data, "V2 canvases refresh failed: %s", error.what());
    setLoadFailure(failureSentence(error));
  };
  loads_.start(QPointer<const QObject>(this), deps_.client, deps_.cache, std::move(source), std::move(ends));
}

void CanvasService::reset() {
  loads_.reset();
  // Forgetting the time lets the next refresh() load at once.
  lastRefreshedAt_.reset();
  setLoadFailure({});
  if (!canvases_.empty()) {
    canvases_.clear();
    Q_EMIT canvasesChanged();
  }
}

// Returns a copy, which callers can keep across a co_await while a load replaces canvases_.
std::optional<MivoCanvas> CanvasService::canvasById(const QString& id) const {
  for (const MivoCanvas& canvas : canvases_)
    if (canvas.id() == id) return canvas;
  return std::nullopt;
}

QString CanvasService::displayTitle(const QString& id) const {
  const auto canvas = canvasById(id);
  if (!canvas) return {};
  return canvas->displayTitle();
}

// Shows the canvas before the server has answered, then settles it: applied or enqueued keeps it,
// a failure takes it out again and is rethrown. The returned id is made here, so it is valid even
// while the write still waits in the outbox.
QCoro::Task<QString> CanvasService::createCanvas(QString title) {
  const QPointer<const QObject> self(this);
  // Taken before the first suspension; if it were read later, a reset during the account lookup
  // would go unnoticed and the canvas would enter the wrong list.
  const quint64 generation = loads_.generation();
  const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
  if (!account) throw CanvasServiceError(CanvasServiceError::Case::notAuthenticated);
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  const double created = now();
  MivoCanvas canvas;
  canvas.setStoredID(id);
  canvas.userId = *account;
  canvas.title = title;
  canvas.connections = std::vector<CanvasConnection>{};
  canvas.createdAt = canvas.updatedAt = created;
  // Named, not a braced temporary inside the co_await (GCC 12 destroys those twice).
  CanvasRecordForm form{canvas};
  // Listed at once: a server that does not answer keeps the write in the outbox, which may take
  // a few seconds to tell; a refused write takes the canvas away again. Loads meanwhile keep it.
  RecordListRuns<MivoCanvas>::Writing writing = loads_.writing(id, true);
  if (loads_.isCurrent(generation)) upsertLocal(canvas);
  MivoCore::FfiMutationOutcome outcome = MivoCore::FfiMutationOutcome::applied;
  // A write the server has not answered for a second is told while it waits.
  QString waitTold;
  // The timer works with waitTold by reference, so it is destroyed before settled() reads the
  // text, on success and on failure alike.
  std::unique_ptr<QTimer> telling =
      deps_.creates ? deps_.creates->tellWhileWaiting(
                          [](const QString& reason) {
                            return PendingCreates::waitingText(QStringLiteral("canvas"), reason);
                          },
                          waitTold)
                    : nullptr;
  try {
    outcome = co_await whileAlive(
        self, createCollectionRecord(deps_.client, collection(), id, title, std::move(form)));
    telling.reset();
    if (deps_.creates) deps_.creates->settled(waitTold);
  } catch (const ServiceClosed&) {
    // Caught ahead of the general handler, because that one uses deps_, loads_ and canvases_,
    // which are gone together with the service.
    throw;
  } catch (...) {
    telling.reset();
    if (deps_.creates) deps_.creates->settled(waitTold);
    if (loads_.isCurrent(generation)) {
      // Marked as removed too, so a load still under way does not bring the refused canvas back.
      loads_.keepRemoved(id);
      if (std::erase_if(canvases_, [&id](const MivoCanvas& c) { return c.id() == id; }) > 0)
        Q_EMIT canvasesChanged();
    }
    throw;
  }
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) {
    writing.kept();
    if (deps_.creates) deps_.creates->tellKept(QStringLiteral("canvas"));
  }
  if (loads_.isCurrent(generation)) {
    // Puts the canvas in again in case the list changed during the wait; upsertLocal() drops an
    // entry with the same id first, so it is not listed twice.
    upsertLocal(canvas);
    co_await persistQuietly(std::move(canvas));
  }
  co_return id;
}

QCoro::Task<MivoCanvas> CanvasService::updateGraph(QString canvasId, std::vector<CanvasNode> nodes,
                                                   std::vector<CanvasConnection> connections,
                                                   std::optional<CanvasWriteBase> base) {
  // The empty title means "leave the title alone": writeCanvas() then sends the one it finds on
  // the stored or freshly loaded canvas.
  Write write{canvasmerge::Graph{std::move(nodes), std::move(connections)}, std::nullopt, std::move(base)};
  co_return co_await writeCanvas(std::move(canvasId), std::move(write));
}

QCoro::Task<MivoCanvas> CanvasService::renameCanvas(QString canvasId, QString title) {
  // Without a graph of its own, a rename uses the base graph as its own, so a merge after a
  // conflict sees no local change to nodes or connections.
  Write write{std::nullopt, std::move(title), std::nullopt};
  co_return co_await writeCanvas(std::move(canvasId), std::move(write));
}

QCoro::Task<void> CanvasService::loadAfresh() {
  const QPointer<const QObject> self(this);
  // A load that began before the refusal may not hold the write that caused it.
  if (loads_.isRunning()) co_await whileAlive(self, waitForLoad());
  startLoad();
  co_await whileAlive(self, waitForLoad());
}

// Writes an edit by optimistic concurrency. Each round sends the copy with the version it was
// based on; a conflict reloads the list, merges the edit into the server's graph and tries again.
// Other failures, and a quitting app, send the copy through the outbox instead. Throws notFound
// when the canvas is not in the list, at the start or after a reload.
QCoro::Task<MivoCanvas> CanvasService::writeCanvas(QString canvasId, Write write) {
  const QPointer<const QObject> self(this);
  const PendingSaves::Hold hold = PendingSaves::hold(deps_.saves);
  std::optional<MivoCanvas> stored = canvasById(canvasId);
  if (!stored) throw CanvasServiceError(CanvasServiceError::Case::notFound);
  const quint64 generation = loads_.generation();
  // A change the outbox keeps stays over the listings read before it reaches the server.
  std::optional<RecordListRuns<MivoCanvas>::Writing> queued;
  // The caller's base is the state its edits started from, which may be older than the list's
  // entry. Merging against the newer entry would make changes that arrived in between look like
  // deletions by the user.
  CanvasWriteBase base =
      write.base ? std::move(*write.base) : CanvasWriteBase{canvasmerge::of(*stored), stored->serverVersion};
  MivoCanvas copy = *stored;
  canvasmerge::Graph mine = write.graph ? *write.graph : base.graph;
  for (int attempt = 1;; ++attempt) {
    copy.nodes = mine.nodes;
    copy.connections = mine.connections;
    // Applied anew in each round, since a conflict replaces the copy with the fresh canvas and its
    // title.
    if (write.title) copy.title = *write.title;
    copy.updatedAt = now();
    std::optional<double> version;
    bool refused = false;
    bool straight = !(deps_.saves && deps_.saves->quitting());
    if (straight) {
      try {
        version = co_await patchStraight(canvasId, copy, base.version);
      } catch (const ServiceClosed&) {
        throw;
      } catch (const std::exception& failure) {
        // Only a write that carried a version can count as a conflict; a failure of any other
        // kind, such as a lost connection, goes on to the outbox.
        refused = base.version && isConflictRefusal(failure);
        straight = false;
      }
    }
    if (refused) {
      // The refusal of attempt number kWriteAttempts throws, so there are at most kWriteAttempts -
      // 1 merges and a canvas under constant change cannot hold the loop forever.
      if (attempt >= kWriteAttempts) throw CanvasServiceError(CanvasServiceError::Case::keepsChanging);
      co_await loadAfresh();
      const std::optional<MivoCanvas> fresh = canvasById(canvasId);
      if (!fresh) throw CanvasServiceError(CanvasServiceError::Case::notFound);
      const canvasmerge::Graph theirs = canvasmerge::of(*fresh);
      mine = canvasmerge::merge(base.graph, mine, theirs,
                                [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); });
      // The next round starts from the server's canvas, so its other fields are kept, and base
      // takes the version just loaded. With the old version the server would refuse again.
      copy = *fresh;
      base = CanvasWriteBase{theirs, fresh->serverVersion};
      continue;
    }
    if (straight) {
      copy.serverVersion = version;
    } else {
      // Through the outbox the version the server gives it is not known: later writes go without.
      queued.emplace(loads_.writing(canvasId, false));
      if (co_await patchCanvas(canvasId, copy.title, copy) == MivoCore::FfiMutationOutcome::enqueued)
        queued->kept();
      copy.serverVersion.reset();
    }
    break;
  }
  // If the generation has passed, the list and cache are left alone, but the caller still gets the
  // canvas as written.
  if (loads_.isCurrent(generation)) {
    upsertLocal(copy);
    co_await persistQuietly(copy);
  }
  co_return copy;
}

// Sends the edit directly, past the outbox, and returns the updatedAt of the answer, which becomes
// the canvas's version for the next write. Failures reach writeCanvas() as exceptions.
QCoro::Task<std::optional<double>> CanvasService::patchStraight(QString canvasId, MivoCanvas canvas,
                                                                std::optional<double> version) {
  const QPointer<const QObject> self(this);
  QVariantMap body;
  body.insert(QStringLiteral("data"),
              V2JSONValue::decode(CanvasRecordForm{canvas}.encodeJSON()).foundationObject());
  body.insert(QStringLiteral("title"), canvas.title);
  // The condition that makes the server refuse the write if the record has changed since; without
  // a known version the write is unconditional.
  if (version) body.insert(QStringLiteral("ifUpdatedAt"), formatV2Date(*version));
  const QString path = V2CollectionDataAPI::recordPath(collection(), canvasId);
  const QVariant answer = co_await whileAlive(self, deps_.dynamic.patch(path, body));
  co_return parseV2Date(answer.toMap().value(QStringLiteral("updatedAt")));
}

// The outbox counterpart of patchStraight(): the same data and title but no ifUpdatedAt, so a
// write delivered late is not checked against changes made meanwhile.
QCoro::Task<MivoCore::FfiMutationOutcome> CanvasService::patchCanvas(QString canvasId, QString title,
                                                                     MivoCanvas canvas) {
  const QPointer<const QObject> self(this);
  QVariantMap body;
  body.insert(QStringLiteral("data"),
              V2JSONValue::decode(CanvasRecordForm{std::move(canvas)}.encodeJSON()).foundationObject());
  body.insert(QStringLiteral("title"), title);
  const QString path = V2CollectionDataAPI::recordPath(collection(), canvasId);
  std::optional<QVariantMap> sent(std::move(body));
  co_return co_await whileAlive(
      self, deps_.client.performCoreMutation(QStringLiteral("PATCH"), path, std::move(sent)));
}

QCoro::Task<void> CanvasService::deleteCanvas(QString canvasId) {
  const QPointer<const QObject> self(this);
  const quint64 generation = loads_.generation();
  RecordListRuns<MivoCanvas>::Writing writing = loads_.writing(canvasId, false);
  const QString path = V2CollectionDataAPI::recordPath(collection(), canvasId);
  // Unlike a create, a delete changes the list only after this returns, so a refused one throws
  // here and leaves the canvas in place.
  const MivoCore::FfiMutationOutcome outcome = co_await whileAlive(
      self, deps_.client.performCoreMutation(QStringLiteral("DELETE"), path, std::nullopt));
  if (!loads_.isCurrent(generation)) co_return;
  // Kept in the outbox: a listing read before it reaches the server still holds the canvas.
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) writing.kept();
  loads_.keepRemoved(canvasId);
  if (std::erase_if(canvases_, [&canvasId](const MivoCanvas& c) { return c.id() == canvasId; }) > 0)
    Q_EMIT canvasesChanged();
  // By now the canvas is deleted or queued for it, so a failure to clean the cache must not be
  // reported as a failed delete.
  try {
    const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
    if (account) co_await whileAlive(self, deps_.cache.deleteRecord(*account, collection(), canvasId));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception&) {
    // The cached record goes with the next load's replacement.
  }
}

// Replaces or adds one canvas and restores the order. With updatedAt values 30, 20, 10, saving the
// last one at 40 gives 40, 30, 20. keepWritten() tells the loads first, so that a listing read
// before the write does not put the old state back.
void CanvasService::upsertLocal(MivoCanvas canvas) {
  const QString id = canvas.id();
  loads_.keepWritten(canvas);
  std::erase_if(canvases_, [&id](const MivoCanvas& c) { return c.id() == id; });
  canvases_.push_back(std::move(canvas));
  sortNewestFirst(canvases_);
  Q_EMIT canvasesChanged();
}

QCoro::Task<void> CanvasService::persistToCache(MivoCanvas canvas) {
  const QPointer<const QObject> self(this);
  const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
  if (!account) co_return;
  // Named, not a braced temporary inside the co_await (GCC 12 destroys those twice).
  CachedV2Record<MivoCanvas> record{canvas.id(), std::move(canvas)};
  co_await whileAlive(self, deps_.cache.saveRecord(std::move(record), *account, collection()));
}

QCoro::Task<void> CanvasService::persistQuietly(MivoCanvas canvas) {
  try {
    co_await persistToCache(std::move(canvas));
  } catch (const ServiceClosed&) {
    // Passed on, unlike cache errors, so that the calling coroutine stops as well instead of going
    // on with a destroyed service.
    throw;
  } catch (const std::exception&) {
    // A failed cache write never fails the operation.
  }
}

void CanvasService::publish(std::vector<MivoCanvas> canvases) {
  canvases_ = std::move(canvases);
  Q_EMIT canvasesChanged();
}

void CanvasService::setLoading(bool loading) {
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  Q_EMIT isLoadingChanged();
}

// An empty text means no failure. The signal is sent only on a real change, so repeated successful
// loads stay silent.
void CanvasService::setLoadFailure(QString failure) {
  if (loadFailure_ == failure) return;
  loadFailure_ = std::move(failure);
  Q_EMIT loadFailureChanged();
}

}  // namespace mivo
