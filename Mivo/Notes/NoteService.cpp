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
    if (!unsent_.isEmpty()) {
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

QCoro::Task<void> NoteService::patch(QString id, NotePatch change) {
  (void)co_await patchNote(std::move(id), std::move(change), std::nullopt);
}

QCoro::Task<std::optional<double>> NoteService::patchIfUnchanged(QString id, NotePatch change,
                                                                 double ifUpdatedAt) {
  co_return co_await patchNote(std::move(id), std::move(change), ifUpdatedAt);
}

QCoro::Task<std::optional<double>> NoteService::patchNote(QString id, NotePatch change,
                                                          std::optional<double> ifUpdatedAt) {
  const QPointer<const QObject> self(this);
  const QVariantMap body = change.wireBody();
  const PendingSaves::Hold hold = PendingSaves::hold(deps_.saves);
  const quint64 generation = loads_.generation();
  const auto withPrecondition = [&body](std::optional<double> version) {
    QVariantMap sent = body;
    if (version) sent.insert(QStringLiteral("ifUpdatedAt"), internetDateTime(*version));
    return sent;
  };
  // A refusal for a newer version that holds this application's own last text (its queued change,
  // sent meanwhile) is no other device's: a change of the text (and the links read from it) goes
  // again over that version. A change of anything else (the properties, the archive) was refused for what
  // that version may hold beside the text, so it stays refused.
  const bool textOnly = change.changesOnlyText();
  const auto overOwnNewerVersion = [this, self, id, withPrecondition, textOnly]() -> QCoro::Task<Note> {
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
  // While quitting an unanswering server costs one time limit; a note whose earlier text waits in
  // the outbox is written behind it, never over it.
  const bool queueRoad = note(id) && ((deps_.saves && deps_.saves->quitting()) || unsent_.contains(id));
  if (!queueRoad) {
    bool refused = false;
    try {
      answered = co_await whileAlive(self, deps_.api.updateNote(id, withPrecondition(ifUpdatedAt)));
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception& failure) {
      refused = isConflictRefusal(failure);
      if (!refused) straightFailure = std::current_exception();
    } catch (...) {
      straightFailure = std::current_exception();
    }
    if (refused) {
      if (!ifUpdatedAt) throw NoteConflict();
      answered = co_await overOwnNewerVersion();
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
                                                 withPrecondition(ifUpdatedAt)));
    } catch (const MivoCore::MivoError& failure) {
      refused = failure.errorCase() == MivoCore::MivoError::Case::Http && failure.status() == 409;
      if (!refused || !ifUpdatedAt) throw;
    }
    // The queue this change was to join went out before it.
    if (refused) answered = co_await overOwnNewerVersion();
    if (outcome == MivoCore::FfiMutationOutcome::enqueued) queued->kept();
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
      WrittenText text{local->title, local->body, ifUpdatedAt.value_or(local->updatedAt), before.title,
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
  if (unsentOwner_ == account) co_return;
  unsentOwner_ = account;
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
  const QPointer<const QObject> self(this);
  try {
    const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
    if (!account) co_return;
    CachedV2Record<UnsentNoteText> record{
        id, UnsentNoteText{text.title, text.body, text.base, text.priorTitle, text.priorBody}};
    co_await whileAlive(self, deps_.cache.saveRecord(std::move(record), *account, kUnsentCollection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "An unsent note text could not be kept: %s", error.what());
  }
}

QCoro::Task<void> NoteService::forgetUnsent(QString id) {
  unsent_.remove(id);
  serverCopies_.remove(id);
  const QPointer<const QObject> self(this);
  try {
    const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
    if (account) co_await whileAlive(self, deps_.cache.deleteRecord(*account, kUnsentCollection, id));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "An unsent note text could not be dropped: %s", error.what());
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
  if (unsent_.isEmpty() || keepingRefused_) co_return;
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
      const Note repaired = co_await whileAlive(self, deps_.api.updateNote(stored.id(), change.wireBody()));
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
