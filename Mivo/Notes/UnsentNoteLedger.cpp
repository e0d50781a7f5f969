/*
 * Holds two kinds of entry per note id, a queued text and a queued change, in memory and in the
 * current account's cache. The remember and forget calls change the memory map before their first
 * suspension, so the getters see the new state at once, and then bring the cache in line through
 * keepInCache or dropFromCache. load fills the same maps from the cache and gives way to entries
 * already in memory. overlay puts queued texts over loaded notes and drops those the server has
 * taken in.
 */
#include "Notes/UnsentNoteLedger.hpp"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <limits>

#include "Data/AppLog.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/CachedV2Record.hpp"
#include "Data/PendingChangeCollections.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

namespace {

// The cache collection of note texts waiting in the outbox; a record per note.
const QString kUnsentCollection = QString::fromLatin1(pending_changes::kUnsentNoteTexts);

// The digest a text is remembered by once typed over: SHA-256 of the title's length, the title
// and the body.
QByteArray digestOf(const QString& title, const QString& body) {
  // The title's byte count comes first so that the border between title and body counts: "ab" with
  // "c" is hashed as "2:abc", "a" with "bc" as "1:abc".
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const QByteArray titleBytes = title.toUtf8();
  hash.addData(QByteArray::number(titleBytes.size()) + ':');
  hash.addData(titleBytes);
  hash.addData(body.toUtf8());
  return hash.result();
}

// The cached form of a WrittenText. decodeJSON and rememberText fill it by position, so the order
// of its fields must stay in step with both.
struct UnsentNoteText {
  QString title;
  QString body;
  double base = 0;
  QString priorTitle;
  QString priorBody;
  QList<QByteArray> earlier;

  QByteArray encodeJSON() const {
    QJsonArray digests;
    // Digests are raw bytes, which a JSON string cannot carry, so they are stored as Base64 and
    // turned back in decodeJSON.
    for (const QByteArray& digest : earlier) digests.append(QString::fromLatin1(digest.toBase64()));
    const QJsonObject object{
        {QStringLiteral("title"), title},         {QStringLiteral("body"), body},
        {QStringLiteral("base"), base},           {QStringLiteral("priorTitle"), priorTitle},
        {QStringLiteral("priorBody"), priorBody}, {QStringLiteral("earlier"), digests}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  }
  static UnsentNoteText decodeJSON(const QByteArray& data) {
    // Data that is not a JSON object gives an empty object here, and a missing key its default:
    // empty strings, a base of 0 and no digests. Nothing is thrown.
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    QList<QByteArray> earlier;
    for (const QJsonValue digest : object.value(QStringLiteral("earlier")).toArray())
      earlier.append(QByteArray::fromBase64(digest.toString().toLatin1()));
    return {object.value(QStringLiteral("title")).toString(),
            object.value(QStringLiteral("body")).toString(),
            object.value(QStringLiteral("base")).toDouble(),
            object.value(QStringLiteral("priorTitle")).toString(),
            object.value(QStringLiteral("priorBody")).toString(),
            std::move(earlier)};
  }
};

// The cache collection of note changes waiting in the outbox, each with the note it was made over.
const QString kQueuedWritesCollection = QString::fromLatin1(pending_changes::kUnsentNoteWrites);

// Writes `record` into the current account's `collection`; a failure is logged (`failed`).
template <class M>
QCoro::Task<void> keepInCache(QPointer<const QObject> self, V2ProductionAPIClient& client,
                              BookmarkSQLiteStore& cache, QString collection, CachedV2Record<M> record,
                              const char* failed) {
  try {
    // The account is asked for at the time of the write. With no account nothing is stored and
    // nothing is logged.
    const std::optional<QString> account = co_await whileAlive(self, client.currentAccount());
    if (account) co_await whileAlive(self, cache.saveRecord(std::move(record), *account, collection));
  } catch (const ServiceClosed&) {
    // A closed service goes on to the caller, so that it stops too and is not logged as a cache
    // failure.
    throw;
  } catch (const std::exception& error) {
    // `failed` is a printf format and must hold exactly one %s. The error ends here, so the caller
    // carries on with the entry in memory only.
    qCCritical(AppLog::data, failed, error.what());
  }
}

// The strings are taken by value because the coroutine may outlive the caller's arguments.
// `client` and `cache` stay references and must live until it ends.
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

}  // namespace

// An empty prior body counts as no prior at all, so a note with an empty body can only match
// through a digest in `earlier`.
bool WrittenText::isEarlierOwnText(const Note& note) const {
  if (!priorBody.isEmpty() && note.title == priorTitle && note.body == priorBody) return true;
  return !earlier.isEmpty() && earlier.contains(digestOf(note.title, note.body));
}

UnsentNoteLedger::UnsentNoteLedger(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache)
    : client_(client), cache_(cache) {}

// Clears memory only; the cached records stay. With `owner_` empty, the next load reads the cache
// again, even for the same account.
void UnsentNoteLedger::reset() {
  texts_.clear();
  writes_.clear();
  serverCopies_.clear();
  owner_.reset();
  written_.clear();
}

// Hands back a copy, which stays valid when the map changes later.
std::optional<WrittenText> UnsentNoteLedger::text(const QString& id) const {
  const auto found = texts_.constFind(id);
  if (found == texts_.constEnd()) return std::nullopt;
  return *found;
}

std::optional<Note> UnsentNoteLedger::serverCopy(const QString& id) const {
  const auto found = serverCopies_.constFind(id);
  if (found == serverCopies_.constEnd()) return std::nullopt;
  return *found;
}

// The text last written is compared first. The queued entry then answers for its prior and its
// replaced texts only, not for its current text.
bool UnsentNoteLedger::isOwnText(const QString& id, const Note& note) const {
  const auto written = written_.constFind(id);
  if (written != written_.constEnd() && note.title == written->title && note.body == written->body)
    return true;
  const auto unsent = texts_.constFind(id);
  return unsent != texts_.constEnd() && unsent->isEarlierOwnText(note);
}

// Both collections are read before any member changes, so a failure in either leaves `owner_` as
// it was and the next call starts over.
QCoro::Task<bool> UnsentNoteLedger::load() {
  const QPointer<const QObject> self(this);
  const std::optional<QString> account = co_await whileAlive(self, client_.currentAccount());
  if (!account || owner_ == account) co_return false;
  std::vector<CachedV2Record<UnsentNoteText>> stored;
  try {
    stored = co_await whileAlive(self, cache_.loadRecords<UnsentNoteText>(*account, kUnsentCollection,
                                                                          std::numeric_limits<int>::max()));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "Unsent note texts could not be read: %s", error.what());
    co_return false;  // read again with the next load
  }
  std::vector<CachedV2Record<NoteWrite>> writes;
  try {
    writes = co_await whileAlive(self, cache_.loadRecords<NoteWrite>(*account, kQueuedWritesCollection,
                                                                     std::numeric_limits<int>::max()));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "Queued note changes could not be read: %s", error.what());
    co_return false;  // read again with the next load
  }
  // Another load may have finished for this account while this one was waiting; its result stands
  // and this one is dropped.
  if (owner_ == account) co_return false;
  owner_ = account;
  // A change queued during the reads is already in the map and is kept over the stored one.
  for (auto& record : writes)
    if (!writes_.contains(record.id)) writes_.emplace(record.id, std::move(record.model));
  for (auto& record : stored) {
    if (texts_.contains(record.id)) continue;  // written since, newer
    const UnsentNoteText& m = record.model;
    texts_.insert(record.id, WrittenText{m.title, m.body, m.base, m.priorTitle, m.priorBody, m.earlier});
    // Also recorded as last written, so that isOwnText recognises the text after a restart, before
    // anything is written again.
    written_.insert(record.id, texts_.value(record.id));
  }
  // Only stored texts count, even if all of them were skipped above; queued changes alone give
  // false.
  co_return !stored.empty();
}

QCoro::Task<void> UnsentNoteLedger::rememberText(QString id, WrittenText text) {
  // The new text takes over the queued one's base and history, since the server may still hold any
  // of those texts. Example: A is queued over base 10, then B; B keeps base 10 and `earlier` gains
  // the digest of A.
  if (const auto queued = texts_.constFind(id); queued != texts_.constEnd()) {
    text.base = queued->base;
    text.priorTitle = queued->priorTitle;
    text.priorBody = queued->priorBody;
    text.earlier = queued->earlier;
    // Queuing the same title and body again replaces nothing and adds no digest.
    if (queued->title != text.title || queued->body != text.body) {
      const QByteArray replaced = digestOf(queued->title, queued->body);
      if (!text.earlier.contains(replaced)) text.earlier.append(replaced);
    }
  }
  // Stored in memory before the first wait, so that a load still reading finds the entry and
  // leaves it alone.
  texts_.insert(id, text);
  co_await keepInCache(
      QPointer<const QObject>(this), client_, cache_, kUnsentCollection,
      CachedV2Record<UnsentNoteText>{id, UnsentNoteText{text.title, text.body, text.base, text.priorTitle,
                                                        text.priorBody, text.earlier}},
      "An unsent note text could not be kept: %s");
}

// The server's copy goes too, as it is kept only for a note shown with an unsent text.
QCoro::Task<void> UnsentNoteLedger::forgetText(QString id) {
  texts_.remove(id);
  serverCopies_.remove(id);
  co_await dropFromCache(QPointer<const QObject>(this), client_, cache_, kUnsentCollection, id,
                         "An unsent note text could not be dropped: %s");
}

QCoro::Task<void> UnsentNoteLedger::rememberWrite(NoteWrite write) {
  // Taken before `write` may be moved from in the next statements.
  const QString id = write.noteId();
  const auto earlier = writes_.constFind(id);
  // The queued change stays the starting point and takes in only the new one's change, so one
  // entry per note remains.
  NoteWrite joined = earlier == writes_.constEnd() ? std::move(write) : earlier->then(write.change());
  // The map gets a copy first; the original is then moved into the cache record.
  writes_.insert(id, joined);
  co_await keepInCache(QPointer<const QObject>(this), client_, cache_, kQueuedWritesCollection,
                       CachedV2Record<NoteWrite>{id, std::move(joined)},
                       "A queued note change could not be kept: %s");
}

QCoro::Task<void> UnsentNoteLedger::forgetWrite(QString id) {
  writes_.remove(id);
  co_await dropFromCache(QPointer<const QObject>(this), client_, cache_, kQueuedWritesCollection, id,
                         "A queued note change could not be dropped: %s");
}

void UnsentNoteLedger::overlay(std::vector<Note>& notes, bool fromServer) {
  if (texts_.isEmpty()) return;
  for (Note& note : notes) {
    const auto text = texts_.constFind(note.id());
    if (text == texts_.constEnd()) continue;
    // Kept before the text is laid over, because `note` loses the server's title and body below.
    if (fromServer) serverCopies_.insert(note.id(), note);
    // The server's copy holds the text in a version after the one it was made on: it arrived.
    if (fromServer && note.title == text->title && note.body == text->body && note.updatedAt != text->base) {
      // The task starts running when called, so the map entry is gone after this line and `text`
      // must not be used again. The cache deletion goes on without being awaited, and
      // dropFromCache logs its failure. Example: with base 10, the same text at version 12 is
      // forgotten, at version 10 it stays queued.
      auto forgotten = forgetText(note.id());
      Q_UNUSED(forgotten)
      continue;
    }
    note.title = text->title;
    note.body = text->body;
  }
}

}  // namespace mivo
