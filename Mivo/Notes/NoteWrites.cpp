#include "Notes/NoteWrites.hpp"

#include <QDateTime>
#include <QPointer>
#include <QThreadPool>

#include "Bookmarks/HeapRelease.hpp"
#include "Data/AppLog.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/LinkRef.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/TrimBlanks.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MivoCore/MivoClient.hpp"
#include "Notes/LinkResolver.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteFeed.hpp"
#include "Notes/PublishedNotes.hpp"
#include "Notes/UnsentNoteLedger.hpp"

namespace mivo {

QString versionText(double epochSeconds) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epochSeconds * 1000.0), Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

namespace {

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

NoteWrites::NoteWrites(Dependencies deps) : deps_(std::move(deps)) {}

QCoro::Task<void> NoteWrites::persistToCache(Note note) {
  const QPointer<const QObject> self(this);
  const std::optional<QString> account = co_await whileAlive(self, deps_.client.currentAccount());
  if (!account) co_return;
  // Named, not a braced temporary inside the co_await (GCC 12 destroys those twice).
  CachedV2Record<Note> record{note.id(), std::move(note)};
  co_await whileAlive(
      self, deps_.cache.saveRecord(std::move(record), *account, QString::fromLatin1(kNotesCollection)));
}

QCoro::Task<void> NoteWrites::persistQuietly(Note note) {
  try {
    co_await persistToCache(std::move(note));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception&) {
    // A failed cache write never fails the operation.
  }
}

QCoro::Task<QString> NoteWrites::create(QString title, QString body, std::optional<QString> clientRequestId) {
  const QPointer<const QObject> self(this);
  const quint64 generation = deps_.feed.loads().generation();
  std::vector<LinkRef> links;
  if (!body.isEmpty()) links = LinkResolver::extractLinks(body, deps_.list.notes(), deps_.bookmarks());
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
    created = co_await deps_.creates->make(thing, send, key, deps_.waits);
  else
    created = co_await send(key);
  if (!self) throw ServiceClosed();
  if (deps_.feed.loads().isCurrent(generation)) {
    upsertLocal(created);
    co_await persistQuietly(created);
    if (!trimBlanksAndTabs(title).isEmpty()) co_await repairOutgoingLinks();
  }
  co_return created.id();
}

NoteWrite NoteWrites::writeOver(const QString& id, const NotePatch& change) const {
  std::optional<Note> base = deps_.list.note(id);
  if (!base) {
    // A note the list does not hold was never shown: the write has nothing of it to go over.
    base.emplace();
    base->setStoredID(id);
  }
  return NoteWrite(std::move(*base), change);
}

QCoro::Task<void> NoteWrites::patch(QString id, NotePatch change) {
  (void)co_await patchNote(writeOver(id, change), std::nullopt);
}

QCoro::Task<std::optional<double>> NoteWrites::patchIfUnchanged(QString id, NotePatch change,
                                                                double ifUpdatedAt) {
  co_return co_await patchNote(writeOver(id, change), ifUpdatedAt);
}

QCoro::Task<Note> NoteWrites::mergedOverServer(NoteWrite write) {
  const QPointer<const QObject> self(this);
  const QString id = write.noteId();
  const auto once = [this, self, &id, &write]() -> QCoro::Task<Note> {
    const std::optional<Note> remote = co_await whileAlive(self, deps_.feed.serverCopy(id));
    if (!remote) throw NoteConflict();  // gone from the server, or not read
    const NotePatch merged = write.over(*remote);
    if (merged.isEmpty()) co_return *remote;
    QVariantMap sent = merged.wireBody();
    sent.insert(QStringLiteral("ifUpdatedAt"), versionText(remote->updatedAt));
    co_return co_await whileAlive(self, deps_.api.updateNote(id, sent));
  };
  std::optional<Note> sent = co_await overConflicts<Note>(once);
  if (!sent) throw NoteConflict();
  co_return std::move(*sent);
}

QCoro::Task<std::optional<double>> NoteWrites::patchNote(NoteWrite write, std::optional<double> ifUpdatedAt) {
  const QPointer<const QObject> self(this);
  const QString id = write.noteId();
  NotePatch change = write.change();
  const QVariantMap body = change.wireBody();
  const PendingSaves::Hold hold = PendingSaves::hold(deps_.saves);
  const quint64 generation = deps_.feed.loads().generation();
  const bool listed = deps_.list.note(id).has_value();
  // A write the caller does not stake on a version goes over the one it was made on, and is laid
  // on the server's newer one when that moved on; a note never listed has none.
  const bool merges = !ifUpdatedAt;
  const std::optional<double> precondition =
      merges && listed ? std::optional(write.base().updatedAt) : ifUpdatedAt;
  const auto withPrecondition = [&body](std::optional<double> version) {
    QVariantMap sent = body;
    if (version) sent.insert(QStringLiteral("ifUpdatedAt"), versionText(*version));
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
      if (deps_.ledger.hasText(id)) co_await whileAlive(self, deps_.ledger.forgetText(id));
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
  const bool queueRoad = listed && ((deps_.saves && deps_.saves->quitting()) || deps_.ledger.hasText(id) ||
                                    deps_.ledger.hasWrite(id));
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
    if (!deps_.list.note(id)) std::rethrow_exception(straightFailure);
    bool refused = false;
    queued.emplace(deps_.feed.loads().writing(id, false));
    try {
      outcome = co_await whileAlive(
          self, deps_.client.performCoreMutation(QStringLiteral("PATCH"),
                                                 V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id),
                                                 withPrecondition(precondition)));
    } catch (const MivoCore::MivoError& failure) {
      refused = isConflictRefusal(failure);
      if (!refused || !precondition) throw;
    }
    // The queue this change was to join went out before it.
    if (refused) answered = co_await overNewerVersion();
    if (outcome == MivoCore::FfiMutationOutcome::enqueued) queued->kept();
  }
  // The queued write holds every change that joined it, over the version the first was made on.
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) {
    co_await whileAlive(self, deps_.ledger.rememberWrite(std::move(write)));
  } else if (deps_.ledger.hasWrite(id)) {
    co_await whileAlive(self, deps_.ledger.forgetWrite(id));  // sent with the queue, or over it
  }
  if (answered) {
    keepSentText(*answered, body);
    deps_.ledger.setWritten(id, WrittenText{answered->title, answered->body, answered->updatedAt, {}, {}});
    if (deps_.ledger.hasText(id)) co_await whileAlive(self, deps_.ledger.forgetText(id));
    if (!deps_.feed.loads().isCurrent(generation)) co_return answered->updatedAt;
    upsertLocal(*answered);
    co_await persistQuietly(*answered);
    releaseHeapAfterLongBody(this, deps_.client.pool(), body);
    co_return answered->updatedAt;
  }
  if (!deps_.feed.loads().isCurrent(generation)) co_return std::nullopt;
  std::optional<Note> local = deps_.list.note(id);
  if (!local) co_return std::nullopt;  // deleted meanwhile
  change.applyTo(*local);
  // A queued text keeps the server's version it was made on until a load reads the new one (the
  // editor's next change is made on it); other changes are stamped now.
  const bool textChange = change.title || change.body;
  if (!textChange) local->updatedAt = deps_.now();
  if (textChange) {
    const WrittenText before = deps_.ledger.written(id);
    deps_.ledger.setWritten(id, WrittenText{local->title, local->body, local->updatedAt, {}, {}});
    if (outcome == MivoCore::FfiMutationOutcome::enqueued) {
      // Merged into a queued one, it keeps that one's version and prior (the ledger's rule).
      WrittenText text{local->title, local->body, precondition.value_or(local->updatedAt), before.title,
                       before.body};
      co_await whileAlive(self, deps_.ledger.rememberText(id, std::move(text)));
    } else if (deps_.ledger.hasText(id)) {
      co_await whileAlive(self, deps_.ledger.forgetText(id));  // sent with the queue
    }
  }
  upsertLocal(*local);
  co_await persistQuietly(*local);
  releaseHeapAfterLongBody(this, deps_.client.pool(), body);
  co_return std::nullopt;
}

QCoro::Task<std::optional<double>> NoteWrites::ownNewerVersion(QString id) {
  if (!deps_.ledger.hasWritten(id)) co_return std::nullopt;
  const WrittenText text = deps_.ledger.written(id);
  deps_.feed.refresh(true);
  co_await deps_.feed.waitForLoad();
  std::optional<Note> current = deps_.ledger.serverCopy(id);
  if (!current) current = deps_.list.note(id);
  if (!current ||
      (!deps_.ledger.isOwnText(id, *current) && (current->title != text.title || current->body != text.body)))
    co_return std::nullopt;
  co_return current->updatedAt;
}

QCoro::Task<void> NoteWrites::archive(QString id) {
  NotePatch change;
  change.archivedAt = std::optional<double>(deps_.now());
  co_await patch(std::move(id), std::move(change));
}

QCoro::Task<void> NoteWrites::restore(QString id) {
  NotePatch change;
  change.archivedAt = std::optional<double>();
  co_await patch(std::move(id), std::move(change));
}

QCoro::Task<void> NoteWrites::remove(QString id) {
  const QPointer<const QObject> self(this);
  const quint64 generation = deps_.feed.loads().generation();
  RecordListRuns<Note>::Writing writing = deps_.feed.loads().writing(id, false);
  const MivoCore::FfiMutationOutcome outcome = co_await whileAlive(
      self, deps_.client.performCoreMutation(QStringLiteral("DELETE"),
                                             V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id),
                                             std::nullopt));
  if (!deps_.feed.loads().isCurrent(generation)) co_return;
  // Kept in the outbox: a listing read before it reaches the server still holds the note.
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) writing.kept();
  deps_.feed.loads().keepRemoved(id);
  deps_.list.remove(id);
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

QCoro::Task<void> NoteWrites::repairOutgoingLinks() {
  const QPointer<const QObject> self(this);
  const quint64 generation = deps_.feed.loads().generation();
  const std::vector<Note> fixed = deps_.list.notes();
  const LinkTitleRows rows = LinkTitleRows::of(fixed, deps_.bookmarks());
  for (const Note& stored : fixed) {
    const std::vector<LinkRef> links = LinkResolver::extractLinks(stored.body, rows);
    if (links == stored.outgoingLinks) continue;
    NotePatch change;
    change.outgoingLinks = links;
    try {
      if (!deps_.feed.loads().isCurrent(generation)) co_return;
      co_await whileAlive(self, patchNote(NoteWrite(stored, change), std::nullopt));
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception& error) {
      qCCritical(AppLog::data, "V2 note link repair failed: %s", qPrintable(describeNoteError(error)));
    }
  }
}

void NoteWrites::upsertLocal(Note note) {
  deps_.feed.loads().keepWritten(note);
  deps_.list.upsert(std::move(note));
}

}  // namespace mivo
