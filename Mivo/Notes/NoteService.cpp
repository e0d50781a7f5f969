#include "Notes/NoteService.hpp"

#include "Data/UserCharacters.hpp"

#include <QDateTime>
#include <QPointer>
#include <algorithm>

#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/LinkRef.hpp"
#include "Data/OffMain.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/RecordListLoader.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Notes/LinkResolver.hpp"
#include "Notes/NoteErrors.hpp"
#include "Platform/SearchIndex.hpp"
#include "Shell/Console.hpp"

namespace mivo {

namespace {

double systemNow() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

void sortNewestFirst(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return a.updatedAt > b.updatedAt; });
}

// ISO 8601 in UTC with milliseconds, e.g. 2026-12-15T14:27:47.512Z.
QString internetDateTime(double epochSeconds) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epochSeconds * 1000.0), Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

}  // namespace

NoteService::NoteService(Dependencies deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  indexTimer_.setSingleShot(true);
  indexTimer_.setInterval(deps_.searchIndexDelayMs);
  connect(&indexTimer_, &QTimer::timeout, this, &NoteService::rebuildSearchIndex);
}

NoteService::~NoteService() = default;

double NoteService::now() const { return deps_.now ? deps_.now() : systemNow(); }

void NoteService::refresh(bool force) {
  startSelfHostPolling();
  if (loads_.isRunning()) return;
  if (!force && !notes_.empty() && lastRefreshedAt_ && now() - *lastRefreshedAt_ < kRefreshTTL) return;
  startLoad();
}

void NoteService::startLoad() {
  RecordListSource<Note> source;
  source.collection = QString::fromLatin1(kNotesCollection);
  source.cachedRecordLimit = kCachedRecordLimit;
  source.pageLimit = kPageSize;
  source.maximumRecords = kMaxListedRecords;
  source.noun = QStringLiteral("notes");
  auto askedServer = std::make_shared<bool>(false);
  source.page = [this, askedServer](std::optional<QString> cursor) -> QCoro::Task<RecordListPage<Note>> {
    *askedServer = true;
    V2ProfileNotesPage page = co_await deps_.api.notesPage(kPageSize, true, std::move(cursor));
    RecordListPage<Note> out{std::move(page.notes), std::move(page.nextCursor)};
    co_return out;
  };
  source.order = &sortNewestFirst;
  source.shown = [this]() -> const std::vector<Note>& { return notes_; };
  source.publish = [this, askedServer](std::vector<Note> notes) {
    // The cached copies are shown only until the server has answered once: after that the list
    // on screen is at least as new as the cache (a reload after the app's own write would
    // otherwise show the older cached note over it).
    if (!*askedServer && lastRefreshedAt_) return;
    publish(std::move(notes));
  };
  RecordListRuns<Note>::Ends ends;
  ends.loaded = [this] {
    setLastError(std::nullopt);
    lastRefreshedAt_ = now();
    scheduleSearchIndex();
  };
  ends.failed = [this](const std::exception& error) {
    const QString description = describeNoteError(error);
    setLastError(description);
    qCCritical(AppLog::data, "V2 notes refresh failed: %s", qPrintable(description));
  };
  loads_.start(QPointer<const QObject>(this), deps_.client, deps_.cache, std::move(source), std::move(ends));
}

QCoro::Task<void> NoteService::waitForLoad() { return loads_.wait(); }

void NoteService::startSelfHostPolling() {
  if (!isSelfHostedBackend(deps_.client.context().defaults)) return;
  polling_ = true;
}

void NoteService::selfHostNotesDidChange() {
  if (!polling_) return;
  startSelfHostPolling();
  startLoad();
}

void NoteService::reset() {
  loads_.reset();
  polling_ = false;
  indexTimer_.stop();
  lastRefreshedAt_.reset();
  if (!notes_.empty()) {
    notes_.clear();
    Q_EMIT notesChanged();
  }
}

std::optional<Note> NoteService::note(const QString& id) const {
  for (const Note& note : notes_) {
    if (note.id() == id) return note;
  }
  return std::nullopt;
}

void NoteService::upsertLocal(Note note) {
  const QString id = note.id();
  loads_.keepWritten(note);
  std::erase_if(notes_, [&id](const Note& n) { return n.id() == id; });
  notes_.push_back(std::move(note));
  sortNewestFirst(notes_);
  Q_EMIT notesChanged();
  scheduleSearchIndex();
}

QCoro::Task<void> NoteService::persistToCache(Note note) {
  const QPointer<const QObject> self(this);
  const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
  if (!account) co_return;
  // Named, not a braced temporary inside the co_await (GCC 12 destroys those twice).
  CachedV2Record<Note> record{note.id(), std::move(note)};
  co_await whileAlive(
      self, deps_.cache.saveRecord(std::move(record), *account, QString::fromLatin1(kNotesCollection)));
}

QCoro::Task<void> NoteService::persistQuietly(Note note) {
  try {
    co_await persistToCache(std::move(note));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception&) {
    // A failed cache write never fails the operation.
  }
}

QCoro::Task<QString> NoteService::create(QString title, QString body,
                                         std::optional<QString> clientRequestId) {
  const QPointer<const QObject> self(this);
  const quint64 generation = loads_.generation();
  std::vector<LinkRef> links;
  if (!body.isEmpty()) links = LinkResolver::extractLinks(body, notes_, bookmarks());
  const QString key = clientRequestId.value_or(PendingCreates::newKey());
  V2ProfileDataAPI& api = deps_.api;
  std::function<QCoro::Task<Note>(QString)> send = [self, &api, title, body, links](QString sent) {
    if (!self) throw ServiceClosed();
    const QStringList noTags;
    const QMap<QString, QString> noProperties;
    return whileAlive(self,
                      api.createNote(title, body, noTags, noProperties, links, std::nullopt, false, sent));
  };
  // Arguments of awaited calls are named locals: GCC 12 may destroy a temporary twice there.
  const QString thing = QStringLiteral("note");
  Note created;
  if (deps_.creates)
    created = co_await deps_.creates->make(thing, send, key);
  else
    created = co_await send(key);
  if (!self) throw ServiceClosed();
  if (loads_.isCurrent(generation)) {
    upsertLocal(created);
    co_await persistQuietly(created);
    if (!trimmedBlanks(title).isEmpty()) co_await repairOutgoingLinks();
  }
  co_return created.id();
}

QCoro::Task<void> NoteService::patch(QString id, QVariantMap body, std::function<void(Note&)> localChange) {
  (void)co_await patchNote(std::move(id), std::move(body), std::nullopt, std::move(localChange));
}

QCoro::Task<std::optional<double>> NoteService::patchIfUnchanged(QString id, QVariantMap body,
                                                                 double ifUpdatedAt,
                                                                 std::function<void(Note&)> localChange) {
  co_return co_await patchNote(std::move(id), std::move(body), ifUpdatedAt, std::move(localChange));
}

QCoro::Task<std::optional<double>> NoteService::patchNote(QString id, QVariantMap body,
                                                          std::optional<double> ifUpdatedAt,
                                                          std::function<void(Note&)> localChange) {
  const QPointer<const QObject> self(this);
  const PendingSaves::Hold hold = PendingSaves::hold(deps_.saves);
  const quint64 generation = loads_.generation();
  QVariantMap straight = body;
  if (ifUpdatedAt) straight.insert(QStringLiteral("ifUpdatedAt"), internetDateTime(*ifUpdatedAt));
  std::exception_ptr straightFailure;
  std::optional<Note> answered;
  const bool quitting = deps_.saves && deps_.saves->quitting() && note(id);
  try {
    if (!quitting) answered = co_await whileAlive(self, deps_.api.updateNote(id, straight));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& failure) {
    if (isConflictRefusal(failure)) throw NoteConflict();
    straightFailure = std::current_exception();
  } catch (...) {
    straightFailure = std::current_exception();
  }
  if (answered) {
    if (!loads_.isCurrent(generation)) co_return answered->updatedAt;
    upsertLocal(*answered);
    co_await persistQuietly(*answered);
    co_return answered->updatedAt;
  }
  if (!note(id)) std::rethrow_exception(straightFailure);
  (void)co_await whileAlive(
      self, deps_.client.performCoreMutation(
                QStringLiteral("PATCH"), V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id), body));
  if (!loads_.isCurrent(generation)) co_return std::nullopt;
  std::optional<Note> local = note(id);
  if (!local) co_return std::nullopt;  // deleted meanwhile
  localChange(*local);
  local->updatedAt = now();
  upsertLocal(*local);
  co_await persistQuietly(*local);
  co_return std::nullopt;
}

QCoro::Task<void> NoteService::archive(QString id) {
  QVariantMap body{{QStringLiteral("archivedAt"), internetDateTime(now())}};
  std::function<void(Note&)> change = [this](Note& note) { note.archivedAt = now(); };
  co_await patch(std::move(id), std::move(body), std::move(change));
}

QCoro::Task<void> NoteService::restore(QString id) {
  QVariantMap body{{QStringLiteral("archivedAt"), QVariant::fromValue(nullptr)}};
  std::function<void(Note&)> change = [](Note& note) { note.archivedAt.reset(); };
  co_await patch(std::move(id), std::move(body), std::move(change));
}

QCoro::Task<void> NoteService::remove(QString id) {
  const QPointer<const QObject> self(this);
  const quint64 generation = loads_.generation();
  (void)co_await whileAlive(
      self, deps_.client.performCoreMutation(QStringLiteral("DELETE"),
                                             V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id),
                                             std::nullopt));
  if (!loads_.isCurrent(generation)) co_return;
  loads_.keepRemoved(id);
  const auto removed = std::erase_if(notes_, [&id](const Note& n) { return n.id() == id; });
  if (removed > 0) Q_EMIT notesChanged();
  scheduleSearchIndex();
  try {
    const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
    if (account)
      co_await whileAlive(self,
                          deps_.cache.deleteRecord(*account, QString::fromLatin1(kNotesCollection), id));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception&) {
    // The cached record goes with the next load's replacement.
  }
}

QCoro::Task<void> NoteService::repairOutgoingLinks() {
  const QPointer<const QObject> self(this);
  const quint64 generation = loads_.generation();
  const std::vector<Note> fixed = notes_;
  const LinkTitleRows rows = LinkTitleRows::of(fixed, bookmarks());
  for (const Note& stored : fixed) {
    const std::vector<LinkRef> links = LinkResolver::extractLinks(stored.body, rows);
    if (links == stored.outgoingLinks) continue;
    QVariantMap body;
    body.insert(QStringLiteral("outgoingLinks"), linkObjects(links));
    try {
      const Note repaired = co_await whileAlive(self, deps_.api.updateNote(stored.id(), body));
      if (!loads_.isCurrent(generation)) co_return;
      upsertLocal(repaired);
      co_await persistQuietly(repaired);
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception& error) {
      qCCritical(AppLog::data, "V2 note link repair failed: %s", qPrintable(describeNoteError(error)));
    }
  }
}

void NoteService::publish(std::vector<Note> notes) {
  notes_ = std::move(notes);
  Q_EMIT notesChanged();
}

void NoteService::setLoading(bool loading) {
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  Q_EMIT isLoadingChanged();
}

void NoteService::setLastError(std::optional<QString> error) {
  if (lastError_ == error) return;
  lastError_ = std::move(error);
  Q_EMIT lastErrorChanged();
}

void NoteService::scheduleSearchIndex() { indexTimer_.start(); }

void NoteService::rebuildSearchIndex() {
  indexTimer_.stop();
  std::vector<SearchableItem> items;
  for (const Note& note : notes_) {
    if (note.archivedAt) continue;
    QStringList keywords = note.tags;
    keywords << QStringLiteral("note") << QStringLiteral("Mivo");
    items.push_back(SearchableItem{QStringLiteral("note:") + note.id(),
                                   QString::fromLatin1(kNotesSearchDomain),
                                   QStringLiteral("text"),
                                   note.displayTitle(),
                                   firstUserCharacters(note.body.trimmed(), 400),
                                   keywords,
                                   QStringLiteral("Mivo"),
                                   note.createdAt,
                                   note.updatedAt,
                                   {},
                                   {}});
  }
  const auto count = items.size();
  deps_.searchIndex.replaceDomain(QString::fromLatin1(kNotesSearchDomain), std::move(items));
  consoleLine(QStringLiteral("\u2705 Indexed %1 notes for desktop search").arg(count));
}

}  // namespace mivo
