#include "Notes/NoteService.hpp"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "Bookmarks/ServiceLifetime.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/OffMain.hpp"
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

V2NoteLinkKind v2Kind(LinkTargetKind kind) {
  switch (kind) {
    case LinkTargetKind::note:
      return V2NoteLinkKind::note;
    case LinkTargetKind::bookmark:
      return V2NoteLinkKind::bookmark;
    case LinkTargetKind::entity:
      return V2NoteLinkKind::entity;
    case LinkTargetKind::tag:
      return V2NoteLinkKind::tag;
  }
  return V2NoteLinkKind::note;
}

std::vector<V2NoteLinkRef> v2Links(const std::vector<LinkRef>& links) {
  std::vector<V2NoteLinkRef> out;
  out.reserve(links.size());
  for (const LinkRef& link : links)
    out.push_back({v2Kind(link.kind), link.targetId, link.rawText, link.displayTitle});
  return out;
}

QVariantList linkObjects(const std::vector<LinkRef>& links) {
  QVariantList out;
  for (const LinkRef& link : links) {
    out.push_back(QVariantMap{{QStringLiteral("kind"), rawValue(link.kind)},
                              {QStringLiteral("targetId"), link.targetId},
                              {QStringLiteral("rawText"), link.rawText},
                              {QStringLiteral("displayTitle"), link.displayTitle}});
  }
  return out;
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

NoteService::~NoteService() {
  if (loadRun_) loadRun_->cancel();
}

double NoteService::now() const { return deps_.now ? deps_.now() : systemNow(); }

void NoteService::refresh(bool force) {
  startSelfHostPolling();
  if (loadRun_) return;
  if (!force && !notes_.empty() && lastRefreshedAt_ && now() - *lastRefreshedAt_ < kRefreshTTL) return;
  startLoad();
}

void NoteService::startLoad() {
  loadRun_ =
      SharedRun<bool>::start([this](std::shared_ptr<SharedRun<bool>> run) { return load(std::move(run)); });
}

QCoro::Task<void> NoteService::waitForLoad() {
  if (auto run = loadRun_) (void)co_await run->wait();
}

QCoro::Task<bool> NoteService::load(std::shared_ptr<SharedRun<bool>> run) {
  const QPointer<const QObject> self(this);
  const quint64 generation = generation_;
  setLoading(true);
  const auto finish = [this, run] {
    if (run->isCancelled()) {
      // Dropped by a reset: only a load started since owns the loading state.
      if (!loadRun_) setLoading(false);
      return;
    }
    loadRun_.reset();
    setLoading(false);
  };
  std::optional<QString> account;
  try {
    account = co_await whileAlive(self, deps_.client.currentAccount());
  } catch (const ServiceClosed&) {
    co_return false;
  } catch (const std::exception&) {
    // No account readable: the request below reports the missing sign-in.
  }
  try {
    if (account && generation == generation_) {
      try {
        auto records = co_await whileAlive(
            self, deps_.cache.loadRecords<Note>(*account, QString::fromLatin1(kNotesCollection),
                                                kCachedRecordLimit));
        if (!records.empty() && generation == generation_) {
          std::vector<Note> cached;
          cached.reserve(records.size());
          for (auto& record : records) {
            record.model.setStoredID(record.id);
            cached.push_back(std::move(record.model));
          }
          // The cache orders by its own write times; the list is newest `updatedAt` first.
          sortNewestFirst(cached);
          publish(std::move(cached));
        }
      } catch (const ServiceClosed&) {
        throw;
      } catch (const std::exception&) {
        // A failed cache read leaves the list as it was; the server answers below.
      }
    }
    std::vector<Note> loaded;
    std::optional<QString> cursor;
    QSet<QString> seenCursors;
    do {
      if (generation != generation_) break;
      V2ProfileNotesPage page = co_await whileAlive(self, deps_.api.notesPage(kPageSize, true, cursor));
      for (const V2ProfileNote& note : page.notes) loaded.push_back(Note::fromProfile(note));
      cursor = page.nextCursor;
      // A server that hands out a cursor twice would page forever.
      if (cursor && seenCursors.contains(*cursor)) break;
      if (cursor) seenCursors.insert(*cursor);
    } while (cursor);
    const std::optional<QString> accountNow = co_await whileAlive(self, deps_.client.currentAccount());
    if (generation != generation_ || accountNow != account) {
      finish();
      co_return false;
    }
    sortNewestFirst(loaded);
    publish(loaded);
    if (accountNow) {
      std::vector<CachedV2Record<Note>> records;
      records.reserve(loaded.size());
      for (const Note& note : loaded) records.push_back({note.id(), note});
      try {
        co_await whileAlive(self, deps_.cache.replaceRecords(std::move(records), *accountNow,
                                                             QString::fromLatin1(kNotesCollection)));
      } catch (const ServiceClosed&) {
        throw;
      } catch (const std::exception&) {
        // The published list is the server's; the cache catches up on the next load.
      }
    }
    if (generation != generation_) {
      finish();
      co_return false;
    }
    setLastError(std::nullopt);
    lastRefreshedAt_ = now();
    scheduleSearchIndex();
  } catch (const ServiceClosed&) {
    co_return false;
  } catch (const std::exception& error) {
    if (generation == generation_) {
      const QString description = describeNoteError(error);
      setLastError(description);
      qCCritical(AppLog::data, "V2 notes refresh failed: %s", qPrintable(description));
    }
  }
  finish();
  co_return true;
}

void NoteService::startSelfHostPolling() {
  if (!isSelfHostedBackend(deps_.client.context().defaults)) return;
  polling_ = true;
}

void NoteService::selfHostNotesDidChange() {
  if (!polling_) return;
  startSelfHostPolling();
  if (!loadRun_) startLoad();
}

void NoteService::reset() {
  ++generation_;
  if (loadRun_) {
    loadRun_->cancel();
    loadRun_.reset();
  }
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

QCoro::Task<QString> NoteService::create(QString title, QString body) {
  const QPointer<const QObject> self(this);
  const quint64 generation = generation_;
  std::vector<LinkRef> links;
  if (!body.isEmpty()) links = LinkResolver::extractLinks(body, notes_, bookmarks());
  const QStringList noTags;
  const QMap<QString, QString> noProperties;
  const V2ProfileNote answered = co_await whileAlive(
      self, deps_.api.createNote(title, body, noTags, noProperties, v2Links(links), std::nullopt, false));
  const Note created = Note::fromProfile(answered);
  if (generation == generation_) {
    upsertLocal(created);
    co_await persistQuietly(created);
    if (!trimmedBlanks(title).isEmpty()) co_await repairOutgoingLinks();
  }
  co_return created.id();
}

QCoro::Task<void> NoteService::patch(QString id, QVariantMap body, std::function<void(Note&)> localChange) {
  const QPointer<const QObject> self(this);
  const quint64 generation = generation_;
  std::exception_ptr straightFailure;
  std::optional<Note> answered;
  try {
    answered = Note::fromProfile(co_await whileAlive(self, deps_.api.updateNote(id, body)));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    straightFailure = std::current_exception();
  }
  if (answered) {
    if (generation != generation_) co_return;
    upsertLocal(*answered);
    co_await persistQuietly(*answered);
    co_return;
  }
  if (!note(id)) std::rethrow_exception(straightFailure);
  (void)co_await whileAlive(
      self, deps_.client.performCoreMutation(
                QStringLiteral("PATCH"), V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id), body));
  if (generation != generation_) co_return;
  std::optional<Note> local = note(id);
  if (!local) co_return;  // deleted meanwhile
  localChange(*local);
  local->updatedAt = now();
  upsertLocal(*local);
  co_await persistQuietly(*local);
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
  const quint64 generation = generation_;
  (void)co_await whileAlive(
      self, deps_.client.performCoreMutation(QStringLiteral("DELETE"),
                                             V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id),
                                             std::nullopt));
  if (generation != generation_) co_return;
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
  const quint64 generation = generation_;
  const std::vector<Note> fixed = notes_;
  const LinkTitleRows rows = LinkTitleRows::of(fixed, bookmarks());
  for (const Note& stored : fixed) {
    const std::vector<LinkRef> links = LinkResolver::extractLinks(stored.body, rows);
    if (links == stored.outgoingLinks) continue;
    QVariantMap body;
    body.insert(QStringLiteral("outgoingLinks"), linkObjects(links));
    try {
      const V2ProfileNote answered = co_await whileAlive(self, deps_.api.updateNote(stored.id(), body));
      if (generation != generation_) co_return;
      const Note repaired = Note::fromProfile(answered);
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
                                   QString::fromLatin1(kNotesSearchDomain), QStringLiteral("text"),
                                   note.displayTitle(), leadingGraphemes(note.body.trimmed(), 400), keywords,
                                   QStringLiteral("Mivo"), note.createdAt, note.updatedAt});
  }
  const auto count = items.size();
  deps_.searchIndex.replaceDomain(QString::fromLatin1(kNotesSearchDomain), std::move(items));
  consoleLine(QStringLiteral("\u2705 Indexed %1 notes in Spotlight").arg(count));
}

}  // namespace mivo
