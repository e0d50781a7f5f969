#include "Notes/NoteService.hpp"

#include "Data/EpochSeconds.hpp"
#include "Data/UserCharacters.hpp"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <limits>

#include "Bookmarks/HeapRelease.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/LinkRef.hpp"
#include "Data/OffMain.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/RecordListLoader.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/TrimBlanks.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MivoCore/MivoClient.hpp"
#include "Notes/LinkResolver.hpp"
#include "Notes/NoteErrors.hpp"
#include "Platform/SearchIndex.hpp"
#include "Shell/Console.hpp"

namespace mivo {

namespace {

void sortNewestFirst(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return a.updatedAt > b.updatedAt; });
}

// ISO 8601 in UTC with milliseconds, e.g. 2026-12-15T14:27:47.512Z.
QString internetDateTime(double epochSeconds) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epochSeconds * 1000.0), Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// The cache collection of note texts waiting in the outbox; a record per note.
const QString kUnsentCollection = QStringLiteral("unsentNoteTexts");

struct UnsentNoteText {
  QString title;
  QString body;
  double base = 0;
  QString priorTitle;
  QString priorBody;

  QByteArray encodeJSON() const {
    const QJsonObject object{{QStringLiteral("title"), title},
                             {QStringLiteral("body"), body},
                             {QStringLiteral("base"), base},
                             {QStringLiteral("priorTitle"), priorTitle},
                             {QStringLiteral("priorBody"), priorBody}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  }
  static UnsentNoteText decodeJSON(const QByteArray& data) {
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    return {object.value(QStringLiteral("title")).toString(), object.value(QStringLiteral("body")).toString(),
            object.value(QStringLiteral("base")).toDouble(),
            object.value(QStringLiteral("priorTitle")).toString(),
            object.value(QStringLiteral("priorBody")).toString()};
  }
};

// The cache collection of note changes waiting in the outbox, each with the note it was made over.
const QString kQueuedWritesCollection = QStringLiteral("unsentNoteWrites");

// Writes `record` into the current account's `collection`; a failure is logged (`failed`).
template <class M>
QCoro::Task<void> keepInCache(QPointer<const QObject> self, V2ProductionAPIClient& client,
                              BookmarkSQLiteStore& cache, QString collection, CachedV2Record<M> record,
                              const char* failed) {
  try {
    const std::optional<QString> account = co_await whileAlive(self, client.currentAccount());
    if (account) co_await whileAlive(self, cache.saveRecord(std::move(record), *account, collection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, failed, error.what());
  }
}

QCoro::Task<void> dropFromCache(QPointer<const QObject> self, V2ProductionAPIClient& client,
                                BookmarkSQLiteStore& cache, QString collection, QString id,
                                const char* failed) {
  try {
    const std::optional<QString> account = co_await whileAlive(self, client.currentAccount());
    if (account) co_await whileAlive(self, cache.deleteRecord(*account, collection, id));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, failed, error.what());
  }
}

// The server's answer repeats the text sent: the note keeps the sent strings, which the editor
// shares, instead of a second copy of a long body.
void keepSentText(Note& answered, const QVariantMap& sent) {
  const auto keep = [&sent](const QString& key, QString& field) {
    const auto text = sent.constFind(key);
    if (text == sent.constEnd() || text->typeId() != QMetaType::QString) return;
    if (const QString own = text->toString(); own == field) field = own;
  };
  keep(QStringLiteral("title"), answered.title);
  keep(QStringLiteral("body"), answered.body);
}

// A body at least this long (characters) leaves its encoded copies (the request, the answer, the
// cache's record) freed inside the heap once saved, many times its size.
constexpr qsizetype kReleaseHeapAfterBody = 1 << 20;

// Once the current step has ended and let go of them, they go back to the system.
void releaseHeapAfterLongBody(QObject* context, QThreadPool& pool, const QVariantMap& sent) {
  const auto body = sent.constFind(QStringLiteral("body"));
  if (body == sent.constEnd() || body->toString().size() < kReleaseHeapAfterBody) return;
  QMetaObject::invokeMethod(
      context, [&pool] { pool.start([] { releaseFreedHeapMemory(); }); }, Qt::QueuedConnection);
}

}  // namespace

NoteService::NoteService(Dependencies deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  indexTimer_.setSingleShot(true);
  indexTimer_.setInterval(deps_.searchIndexDelayMs);
  connect(&indexTimer_, &QTimer::timeout, this, &NoteService::rebuildSearchIndex);
  connect(&deps_.client, &V2ProductionAPIClient::mutationsRefused, this, [this] {
    loads_.forgetKept();
    auto kept = keepRefusedTexts();
    Q_UNUSED(kept)
  });
}

QString NoteService::conflictCopyTitle(const QString& title, const QDateTime& when) {
  const QString name = title.trimmed().isEmpty() ? QStringLiteral("Untitled") : title;
  return name + QStringLiteral(" (conflict ") +
         when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(')');
}

NoteService::~NoteService() { endWaitsOf(*this); }

QCoro::Task<SignalWait> NoteService::untilListed(QString id, std::chrono::milliseconds limit) {
  co_return co_await untilOrEnd(
      *this, &NoteService::notesChanged, [this, &id] { return note(id).has_value(); }, waitsOf(*this), limit);
}

double NoteService::now() const { return deps_.now ? deps_.now() : epochSecondsNow(); }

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
    if (!cursor) co_await loadUnsent();
    *askedServer = true;
    V2ProfileNotesPage page = co_await deps_.api.notesPage(kPageSize, true, std::move(cursor));
    readServerCopies(page.notes);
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
    overlayUnsent(notes, *askedServer);
    publish(std::move(notes));
  };
  RecordListRuns<Note>::Ends ends;
  ends.loaded = [this] {
    setLastError(std::nullopt);
    lastRefreshedAt_ = now();
    scheduleSearchIndex();
    if (!unsent_.isEmpty() || !queuedWrites_.isEmpty()) {
      auto kept = keepRefusedTexts();
      Q_UNUSED(kept)
    }
  };
  ends.failed = [this](const std::exception& error) {
    const QString description = describeNoteError(error);
    setLastError(description);
    qCCritical(AppLog::data, "V2 notes refresh failed: %s", qPrintable(description));
  };
  loads_.start(QPointer<const QObject>(this), deps_.client, deps_.cache, std::move(source), std::move(ends));
}

QCoro::Task<void> NoteService::waitForLoad(OutsideWaits::Ref callerWaits) {
  return loads_.wait(waitsOf(*this), std::move(callerWaits));
}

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
  unsent_.clear();
  queuedWrites_.clear();
  wanted_.clear();
  fetched_.clear();
  serverCopies_.clear();
  unsentOwner_.reset();
  written_.clear();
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
    created = co_await deps_.creates->make(thing, send, key, waitsOf(*this));
  else
    created = co_await send(key);
  if (!self) throw ServiceClosed();
  if (loads_.isCurrent(generation)) {
    upsertLocal(created);
    co_await persistQuietly(created);
    if (!trimBlanksAndTabs(title).isEmpty()) co_await repairOutgoingLinks();
  }
  co_return created.id();
}

NoteWrite NoteService::writeOver(const QString& id, const NotePatch& change) const {
  std::optional<Note> base = note(id);
  if (!base) {
    // A note the list does not hold was never shown: the write has nothing of it to go over.
    base.emplace();
    base->setStoredID(id);
  }
  return NoteWrite(std::move(*base), change);
}

QCoro::Task<void> NoteService::patch(QString id, NotePatch change) {
  (void)co_await patchNote(writeOver(id, change), std::nullopt);
}

QCoro::Task<std::optional<double>> NoteService::patchIfUnchanged(QString id, NotePatch change,
                                                                 double ifUpdatedAt) {
  co_return co_await patchNote(writeOver(id, change), ifUpdatedAt);
}

QCoro::Task<std::optional<Note>> NoteService::serverCopy(QString id) {
  fetched_.remove(id);
  wanted_.insert(id);
  startLoad();  // after a running load, which may have read the server before
  co_await waitForLoad();
  if (!fetched_.contains(id) && loads_.isRunning()) co_await waitForLoad();
  wanted_.remove(id);
  if (!fetched_.contains(id)) co_return std::nullopt;
  co_return fetched_.take(id);
}

QCoro::Task<Note> NoteService::mergedOverServer(NoteWrite write) {
  const QPointer<const QObject> self(this);
  const QString id = write.noteId();
  for (int attempt = 1; attempt <= kMergeAttempts; ++attempt) {
    const std::optional<Note> remote = co_await whileAlive(self, serverCopy(id));
    if (!remote) break;  // gone from the server, or not read
    const NotePatch merged = write.over(*remote);
    if (merged.isEmpty()) co_return *remote;
    QVariantMap sent = merged.wireBody();
    sent.insert(QStringLiteral("ifUpdatedAt"), internetDateTime(remote->updatedAt));
    try {
      co_return co_await whileAlive(self, deps_.api.updateNote(id, sent));
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception& failure) {
      if (!isConflictRefusal(failure)) throw;
    }
  }
  throw NoteConflict();
}

QCoro::Task<std::optional<double>> NoteService::patchNote(NoteWrite write,
                                                          std::optional<double> ifUpdatedAt) {
  const QPointer<const QObject> self(this);
  const QString id = write.noteId();
  NotePatch change = write.change();
  const QVariantMap body = change.wireBody();
  const PendingSaves::Hold hold = PendingSaves::hold(deps_.saves);
  const quint64 generation = loads_.generation();
  const bool listed = note(id).has_value();
  // A write the caller does not stake on a version goes over the one it was made on, and is laid
  // on the server's newer one when that moved on; a note never listed has none.
  const bool merges = !ifUpdatedAt;
  const std::optional<double> precondition =
      merges && listed ? std::optional(write.base().updatedAt) : ifUpdatedAt;
  const auto withPrecondition = [&body](std::optional<double> version) {
    QVariantMap sent = body;
    if (version) sent.insert(QStringLiteral("ifUpdatedAt"), internetDateTime(*version));
    return sent;
  };
  // A refusal for a newer version that holds this application's own last text (its queued change,
  // sent meanwhile) is no other device's: a change of the text (and the links read from it) goes
  // again over that version. A change of anything else (the properties, the archive) was refused for what
  // that version may hold beside the text, so it stays refused. A merging write is laid on the
  // newer version instead.
  const bool textOnly = change.changesOnlyText();
  const auto overNewerVersion = [this, self, id, withPrecondition, textOnly, merges,
                                 write]() -> QCoro::Task<Note> {
    if (merges) co_return co_await whileAlive(self, mergedOverServer(write));
    std::optional<double> own;
    if (textOnly) own = co_await whileAlive(self, ownNewerVersion(id));
    if (!own) {
      // The editor keeps the refused text as a copy: no second one from the queue.
      if (unsent_.contains(id)) co_await whileAlive(self, forgetUnsent(id));
      throw NoteConflict();
    }
    try {
      co_return co_await whileAlive(self, deps_.api.updateNote(id, withPrecondition(own)));
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception& failure) {
      if (isConflictRefusal(failure)) throw NoteConflict();
      throw;
    }
  };
  std::exception_ptr straightFailure;
  std::optional<Note> answered;
  // While quitting an unanswering server costs one time limit; a note whose earlier change waits in
  // the outbox is written behind it, never over it.
  const bool queueRoad = listed && ((deps_.saves && deps_.saves->quitting()) || unsent_.contains(id) ||
                                    queuedWrites_.contains(id));
  if (!queueRoad) {
    bool refused = false;
    try {
      answered = co_await whileAlive(self, deps_.api.updateNote(id, withPrecondition(precondition)));
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception& failure) {
      refused = isConflictRefusal(failure);
      if (!refused) straightFailure = std::current_exception();
    } catch (...) {
      straightFailure = std::current_exception();
    }
    if (refused) {
      if (!precondition) throw NoteConflict();
      answered = co_await overNewerVersion();
    }
  }
  std::optional<MivoCore::FfiMutationOutcome> outcome;
  // A change the outbox keeps stays over the listings read before it reaches the server.
  std::optional<RecordListRuns<Note>::Writing> queued;
  if (!answered) {
    if (!note(id)) std::rethrow_exception(straightFailure);
    bool refused = false;
    queued.emplace(loads_.writing(id, false));
    try {
      outcome = co_await whileAlive(
          self, deps_.client.performCoreMutation(QStringLiteral("PATCH"),
                                                 V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id),
                                                 withPrecondition(precondition)));
    } catch (const MivoCore::MivoError& failure) {
      refused = failure.errorCase() == MivoCore::MivoError::Case::Http && failure.status() == 409;
      if (!refused || !precondition) throw;
    }
    // The queue this change was to join went out before it.
    if (refused) answered = co_await overNewerVersion();
    if (outcome == MivoCore::FfiMutationOutcome::enqueued) queued->kept();
  }
  // The queued write holds every change that joined it, over the version the first was made on.
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) {
    co_await whileAlive(self, rememberQueuedWrite(std::move(write)));
  } else if (queuedWrites_.contains(id)) {
    co_await whileAlive(self, forgetQueuedWrite(id));  // sent with the queue, or over it
  }
  if (answered) {
    keepSentText(*answered, body);
    written_.insert(id, WrittenText{answered->title, answered->body, answered->updatedAt, {}, {}});
    if (unsent_.contains(id)) co_await whileAlive(self, forgetUnsent(id));
    if (!loads_.isCurrent(generation)) co_return answered->updatedAt;
    upsertLocal(*answered);
    co_await persistQuietly(*answered);
    releaseHeapAfterLongBody(this, deps_.client.pool(), body);
    co_return answered->updatedAt;
  }
  if (!loads_.isCurrent(generation)) co_return std::nullopt;
  std::optional<Note> local = note(id);
  if (!local) co_return std::nullopt;  // deleted meanwhile
  change.applyTo(*local);
  // A queued text keeps the server's version it was made on until a load reads the new one (the
  // editor's next change is made on it); other changes are stamped now.
  const bool textChange = change.title || change.body;
  if (!textChange) local->updatedAt = now();
  if (textChange) {
    const WrittenText before = written_.value(id);
    written_.insert(id, WrittenText{local->title, local->body, local->updatedAt, {}, {}});
    if (outcome == MivoCore::FfiMutationOutcome::enqueued) {
      const auto earlier = unsent_.constFind(id);
      WrittenText text{local->title, local->body, precondition.value_or(local->updatedAt), before.title,
                       before.body};
      if (earlier != unsent_.constEnd()) {  // merged into the queued one: its version and prior stay
        text.base = earlier->base;
        text.priorTitle = earlier->priorTitle;
        text.priorBody = earlier->priorBody;
      }
      co_await whileAlive(self, rememberUnsent(id, std::move(text)));
    } else if (unsent_.contains(id)) {
      co_await whileAlive(self, forgetUnsent(id));  // sent with the queue
    }
  }
  upsertLocal(*local);
  co_await persistQuietly(*local);
  releaseHeapAfterLongBody(this, deps_.client.pool(), body);
  co_return std::nullopt;
}

QCoro::Task<std::optional<double>> NoteService::ownNewerVersion(QString id) {
  const auto own = written_.constFind(id);
  if (own == written_.constEnd()) co_return std::nullopt;
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the refresh below may change the entry
  const WrittenText text = *own;
  refresh(true);
  co_await waitForLoad();
  const std::optional<Note> current = serverCopies_.contains(id) ? serverCopies_.value(id) : note(id);
  if (!current || (!isOwnText(id, *current) && (current->title != text.title || current->body != text.body)))
    co_return std::nullopt;
  co_return current->updatedAt;
}

bool NoteService::isOwnText(const QString& id, const Note& note) const {
  const auto written = written_.constFind(id);
  if (written != written_.constEnd() && note.title == written->title && note.body == written->body)
    return true;
  const auto unsent = unsent_.constFind(id);
  return unsent != unsent_.constEnd() && !unsent->priorBody.isEmpty() && note.title == unsent->priorTitle &&
         note.body == unsent->priorBody;
}

QCoro::Task<void> NoteService::loadUnsent() {
  const QPointer<const QObject> self(this);
  const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
  if (!account || unsentOwner_ == account) co_return;
  std::vector<CachedV2Record<UnsentNoteText>> stored;
  try {
    stored = co_await whileAlive(self, deps_.cache.loadRecords<UnsentNoteText>(
                                           *account, kUnsentCollection, std::numeric_limits<int>::max()));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "Unsent note texts could not be read: %s", error.what());
    co_return;  // read again with the next load
  }
  std::vector<CachedV2Record<NoteWrite>> writes;
  try {
    writes = co_await whileAlive(self, deps_.cache.loadRecords<NoteWrite>(*account, kQueuedWritesCollection,
                                                                          std::numeric_limits<int>::max()));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "Queued note changes could not be read: %s", error.what());
    co_return;  // read again with the next load
  }
  if (unsentOwner_ == account) co_return;
  unsentOwner_ = account;
  for (auto& record : writes)
    if (!queuedWrites_.contains(record.id)) queuedWrites_.insert(record.id, std::move(record.model));
  for (auto& record : stored) {
    if (unsent_.contains(record.id)) continue;  // written since, newer
    const UnsentNoteText& m = record.model;
    unsent_.insert(record.id, WrittenText{m.title, m.body, m.base, m.priorTitle, m.priorBody});
    written_.insert(record.id, unsent_.value(record.id));
  }
  if (!stored.empty() && !notes_.empty()) {
    std::vector<Note> shown = notes_;
    overlayUnsent(shown, false);
    publish(std::move(shown));
  }
}

QCoro::Task<void> NoteService::rememberUnsent(QString id, WrittenText text) {
  unsent_.insert(id, text);
  co_await keepInCache(QPointer<const QObject>(this), deps_.client, deps_.cache, kUnsentCollection,
                       CachedV2Record<UnsentNoteText>{id, UnsentNoteText{text.title, text.body, text.base,
                                                                         text.priorTitle, text.priorBody}},
                       "An unsent note text could not be kept: %s");
}

QCoro::Task<void> NoteService::forgetUnsent(QString id) {
  unsent_.remove(id);
  serverCopies_.remove(id);
  co_await dropFromCache(QPointer<const QObject>(this), deps_.client, deps_.cache, kUnsentCollection, id,
                         "An unsent note text could not be dropped: %s");
}

QCoro::Task<void> NoteService::rememberQueuedWrite(NoteWrite write) {
  const QString id = write.noteId();
  const auto earlier = queuedWrites_.constFind(id);
  NoteWrite joined = earlier == queuedWrites_.constEnd() ? std::move(write) : earlier->then(write.change());
  queuedWrites_.insert(id, joined);
  co_await keepInCache(QPointer<const QObject>(this), deps_.client, deps_.cache, kQueuedWritesCollection,
                       CachedV2Record<NoteWrite>{id, std::move(joined)},
                       "A queued note change could not be kept: %s");
}

QCoro::Task<void> NoteService::forgetQueuedWrite(QString id) {
  queuedWrites_.remove(id);
  co_await dropFromCache(QPointer<const QObject>(this), deps_.client, deps_.cache, kQueuedWritesCollection,
                         id, "A queued note change could not be dropped: %s");
}

void NoteService::readServerCopies(const std::vector<Note>& page) {
  if (wanted_.isEmpty() && queuedWrites_.isEmpty()) return;
  for (const Note& copy : page) {
    const QString id = copy.id();
    if (wanted_.contains(id)) fetched_.insert(id, copy);
    // The server holds the queued change: it went out with the queue.
    const auto queued = queuedWrites_.constFind(id);
    if (queued != queuedWrites_.constEnd() && queued->over(copy).isEmpty()) {
      auto forgotten = forgetQueuedWrite(id);
      Q_UNUSED(forgotten)
    }
  }
}

void NoteService::overlayUnsent(std::vector<Note>& notes, bool fromServer) {
  if (unsent_.isEmpty()) return;
  for (Note& note : notes) {
    const auto text = unsent_.constFind(note.id());
    if (text == unsent_.constEnd()) continue;
    if (fromServer) serverCopies_.insert(note.id(), note);
    // The server's copy holds the text in a version after the one it was made on: it arrived.
    if (fromServer && note.title == text->title && note.body == text->body && note.updatedAt != text->base) {
      auto forgotten = forgetUnsent(note.id());
      Q_UNUSED(forgotten)
      continue;
    }
    note.title = text->title;
    note.body = text->body;
  }
}

QCoro::Task<void> NoteService::keepRefusedTexts() {
  if ((unsent_.isEmpty() && queuedWrites_.isEmpty()) || keepingRefused_) co_return;
  keepingRefused_ = true;
  const QPointer<const QObject> self(this);
  std::vector<MivoCore::FfiQueuedMutation> refused;
  try {
    const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
    if (account) {
      CoreClientFactory& cores = deps_.client.cores();
      auto read = [&cores, owner = account->toStdString()] {
        return cores.sharedCoreClient()->refusedMutations(owner);
      };
      refused = co_await whileAlive(self, offMain(deps_.client.pool(), std::move(read)));
    }
  } catch (const ServiceClosed&) {
    co_return;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "The refused changes could not be read: %s", error.what());
  }
  // The notes of refused changes this application made over a note as it showed it, and those of
  // them whose text waits too (kept below as a copy when the server holds another).
  QStringList remade;
  for (const MivoCore::FfiQueuedMutation& record : refused) {
    const QString path = QString::fromStdString(record.path);
    for (auto it = queuedWrites_.cbegin(); it != queuedWrites_.cend(); ++it)
      if (record.method == "PATCH" &&
          path == V2ProductionAPIClient::pathOf(QStringLiteral("notes"), it.key()) &&
          !remade.contains(it.key()))
        remade << it.key();
  }
  QSet<QString> withText;
  for (const QString& id : remade)
    if (unsent_.contains(id)) withText.insert(id);
  // A refused text of a note whose text still waits: the server held a version written elsewhere.
  std::vector<std::pair<QString, WrittenText>> lost;
  for (const MivoCore::FfiQueuedMutation& record : refused) {
    if (record.method != "PATCH" || !record.payload) continue;
    const QJsonObject payload =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(record.payload->data()),
                                           static_cast<qsizetype>(record.payload->size())))
            .object();
    const QString path = QString::fromStdString(record.path);
    for (auto it = unsent_.cbegin(); it != unsent_.cend(); ++it) {
      if (path != V2ProductionAPIClient::pathOf(QStringLiteral("notes"), it.key()) ||
          payload.value(QStringLiteral("body")).toString() != it->body ||
          payload.value(QStringLiteral("title")).toString() != it->title)
        continue;
      lost.emplace_back(it.key(), *it);
    }
  }
  for (auto& [id, text] : lost) {
    if (!unsent_.contains(id)) continue;
    const WrittenText last = written_.value(id);
    if (last.title != text.title || last.body != text.body) {
      // Written again since (over the text shown with this one): the newer write holds it.
      co_await whileAlive(self, forgetUnsent(id));
      continue;
    }
    // The server's version holds this application's own earlier text: nothing of another device.
    const std::optional<Note> server = serverCopies_.contains(id) ? serverCopies_.value(id) : note(id);
    if (server && !text.priorBody.isEmpty() && server->title == text.priorTitle &&
        server->body == text.priorBody) {
      try {
        QVariantMap again{{QStringLiteral("title"), text.title},
                          {QStringLiteral("body"), text.body},
                          {QStringLiteral("ifUpdatedAt"), internetDateTime(server->updatedAt)}};
        const Note sent = co_await whileAlive(self, deps_.api.updateNote(id, again));
        written_.insert(id, WrittenText{sent.title, sent.body, sent.updatedAt, {}, {}});
        co_await whileAlive(self, forgetUnsent(id));
        upsertLocal(sent);
        co_await persistQuietly(sent);
        continue;
      } catch (const ServiceClosed&) {
        co_return;
      } catch (const std::exception& error) {
        if (!isConflictRefusal(error)) {
          qCCritical(AppLog::data, "A refused note text could not be sent again: %s",
                     qPrintable(describeNoteError(error)));
          continue;  // tried again after the next load
        }
      }
    }
    const QString title = conflictCopyTitle(text.title, QDateTime::currentDateTime());
    try {
      const QString copyId = co_await whileAlive(self, create(title, text.body));
      co_await whileAlive(self, forgetUnsent(id));
      written_.remove(id);
      Q_EMIT queuedTextRefused(id, copyId, title);
    } catch (const ServiceClosed&) {
      co_return;
    } catch (const std::exception& error) {
      qCCritical(AppLog::data, "A refused note text could not be kept: %s",
                 qPrintable(describeNoteError(error)));
    }
  }
  // The rest of each refused change is laid on the server's note as it is now and sent again, so
  // neither side's fields are lost.
  for (const QString& id : remade) {
    const auto queued = queuedWrites_.constFind(id);
    if (queued == queuedWrites_.constEnd()) continue;
    const NoteWrite rest = withText.contains(id) ? queued->beside() : *queued;
    try {
      if (rest.isEmpty()) {
        co_await whileAlive(self, forgetQueuedWrite(id));
        continue;
      }
      const Note sent = co_await whileAlive(self, mergedOverServer(rest));
      co_await whileAlive(self, forgetQueuedWrite(id));
      written_.insert(id, WrittenText{sent.title, sent.body, sent.updatedAt, {}, {}});
      upsertLocal(sent);
      co_await persistQuietly(sent);
    } catch (const ServiceClosed&) {
      co_return;
    } catch (const std::exception& error) {
      qCCritical(AppLog::data, "A refused note change could not be sent again: %s",
                 qPrintable(describeNoteError(error)));
    }
  }
  keepingRefused_ = false;
  if (!lost.empty()) refresh(true);
}

QCoro::Task<void> NoteService::archive(QString id) {
  NotePatch change;
  change.archivedAt = std::optional<double>(now());
  co_await patch(std::move(id), std::move(change));
}

QCoro::Task<void> NoteService::restore(QString id) {
  NotePatch change;
  change.archivedAt = std::optional<double>();
  co_await patch(std::move(id), std::move(change));
}

QCoro::Task<void> NoteService::remove(QString id) {
  const QPointer<const QObject> self(this);
  const quint64 generation = loads_.generation();
  RecordListRuns<Note>::Writing writing = loads_.writing(id, false);
  const MivoCore::FfiMutationOutcome outcome = co_await whileAlive(
      self, deps_.client.performCoreMutation(QStringLiteral("DELETE"),
                                             V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id),
                                             std::nullopt));
  if (!loads_.isCurrent(generation)) co_return;
  // Kept in the outbox: a listing read before it reaches the server still holds the note.
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) writing.kept();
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
    NotePatch change;
    change.outgoingLinks = links;
    try {
      if (!loads_.isCurrent(generation)) co_return;
      co_await whileAlive(self, patchNote(NoteWrite(stored, change), std::nullopt));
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
