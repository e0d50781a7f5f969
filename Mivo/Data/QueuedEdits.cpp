/*
 * Keeps edits of records that still have to reach the server, one per account and write path, in
 * held_ and in the cache. hold() joins a new edit to the one already there, and sendHeld() drains
 * an account through sendEach() and sendOne(), which drops, shortens or lists each edit by the
 * server's answer. These roads call load() first, so edits stored by an earlier run take part. A
 * generation tells whether an entry changed while its write was away, and forgets_ whether a purge
 * came between. The object may be destroyed during any wait, hence whileAlive() and the guarded
 * self pointers.
 */
#include "Data/QueuedEdits.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Data/AppLog.hpp"
#include "Data/PendingChangeCollections.hpp"
#include "Data/RefusedMutations.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2Errors.hpp"
#include "MivoCore/Records.hpp"

namespace mivo {

namespace {

const QString kCollection = QString::fromLatin1(pending_changes::kHeldRecordEdits);

// The account is part of the key, so the same path under two accounts makes two entries.
QString keyOf(const QString& account, const QString& path) { return account + QLatin1Char('\n') + path; }

// A held edit as the cache keeps it: its route and its fields' base and new values by path.
struct StoredEdit {
  QString read;
  QString write;
  RecordEdit edit;

  QByteArray encodeJSON() const {
    QJsonArray texts;
    for (const QString& text : edit.base().texts) texts.append(text);
    const QJsonObject object{{QStringLiteral("read"), read},
                             {QStringLiteral("write"), write},
                             {QStringLiteral("base"), QJsonObject::fromVariantMap(edit.base().fields)},
                             {QStringLiteral("texts"), texts},
                             {QStringLiteral("changed"), QJsonObject::fromVariantMap(edit.changed())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  }
  static StoredEdit decodeJSON(const QByteArray& data) {
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const QString write = object.value(QStringLiteral("write")).toString();
    const QVariantMap changed = object.value(QStringLiteral("changed")).toObject().toVariantMap();
    // Bytes that are not JSON parse to an empty object and fail here too, as does an edit that
    // changes nothing.
    if (write.isEmpty() || changed.isEmpty()) throw std::runtime_error("not a held edit");
    RecordBase base{object.value(QStringLiteral("base")).toObject().toVariantMap(), {}};
    for (const QJsonValue text : object.value(QStringLiteral("texts")).toArray())
      base.texts.insert(text.toString());
    // A stored edit without a read path is read from the path it is written to.
    return {object.value(QStringLiteral("read")).toString(write), write,
            RecordEdit(std::move(base), changed)};
  }
};

// The server refused the write for good (the record is gone, the write is not one it takes):
// sent again it would be refused again. A stale write (409) is laid on the record again.
bool refusedForGood(int status) {
  // So 404 and 422 are final, while 401, 403, 408, 429 and any 5xx such as 503 may pass later and
  // leave the edit held.
  return status >= 400 && status < 500 && status != 401 && status != 403 && status != 408 && status != 409 &&
         status != 429;
}

// A failure that carries no HTTP status, such as a lost connection, matches neither type's http
// case and counts as not refused, so the edit waits.
bool refusedForGood(const std::exception& failure) {
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&failure))
    return api->errorCase() == V2ProductionAPIError::Case::http && refusedForGood(api->statusCode());
  // The core's mutation road answers the server's refusal with its status.
  const auto* core = dynamic_cast<const MivoCore::MivoError*>(&failure);
  return core && core->errorCase() == MivoCore::MivoError::Case::Http && refusedForGood(core->status());
}

// A refused edit as the cache keeps it beside the outbox's refusals.
struct RefusedEditRecord {
  RefusedMutation refused;
  QByteArray encodeJSON() const { return encodeRefusedEdit(refused); }
  static RefusedEditRecord decodeJSON(const QByteArray& data) {
    std::optional<RefusedMutation> refused = decodeRefusedEdit(data);
    if (!refused) throw std::runtime_error("not a refused edit");
    return {std::move(*refused)};
  }
};

}  // namespace

QueuedEdits::QueuedEdits(Ports ports, CoreClientFactory& cores, QThreadPool& pool)
    : ports_(std::move(ports)), cache_(cores, pool) {}

QueuedEdits::~QueuedEdits() = default;

// Returns a copy of the keys, so callers can remove entries from held_ or wait while they walk the
// list.
QVector<QString> QueuedEdits::keysOf(const QString& account) const {
  QVector<QString> keys;
  for (auto it = held_.constBegin(); it != held_.constEnd(); ++it)
    if (it->account == account) keys.append(it.key());
  return keys;
}

// Brings an account's stored edits into held_ once. A failed read is only logged and leaves the
// account unmarked, so the next call tries again.
QCoro::Task<void> QueuedEdits::load(QString account) {
  if (loaded_.contains(account)) co_return;
  const QPointer<const QObject> self(this);
  // Compared again after the read, together with loaded_: a purge raises the count, and a parallel
  // load that finished first has marked the account. Either way this result is discarded, or edits
  // would come back or be joined twice.
  const quint64 forgets = forgets_;
  std::vector<CachedV2Record<StoredEdit>> stored;
  try {
    stored = co_await whileAlive(self, cache_.loadRecords<StoredEdit>(
                                           account, kCollection, std::numeric_limits<std::uint32_t>::max()));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "Queued edits could not be read: %s", error.what());
    co_return;
  }
  // Read before a purge: what it read is gone.
  if (loaded_.contains(account) || forgets != forgets_) co_return;
  // No wait follows between this mark and the end of the loop, so no other coroutine on this
  // thread sees the account marked but half filled.
  loaded_.insert(account);
  for (CachedV2Record<StoredEdit>& record : stored) {
    const QString key = keyOf(account, record.model.write);
    // An edit held since the read began was made after the stored one.
    Held joined{account, RecordRoute::unchecked(record.model.read, record.model.write), record.model.edit,
                ++generations_};
    if (const auto later = held_.constFind(key); later != held_.constEnd())
      joined.edit = record.model.edit.then(later->edit);
    held_.insert(key, joined);
  }
}

// The cache id is the write path alone, the same one drop() deletes by, since the account is
// passed beside it. Only the edit is moved out of held; its route and account are still read
// afterwards.
QCoro::Task<void> QueuedEdits::keep(Held held) {
  StoredEdit stored{held.route.read(), held.route.write(), std::move(held.edit)};
  co_await logged(cache_.saveRecord(CachedV2Record<StoredEdit>{held.route.write(), std::move(stored)},
                                    held.account, kCollection),
                  "A queued edit could not be kept: %s");
}

QCoro::Task<void> QueuedEdits::keepRefused(Held refused, QString error) {
  RefusedMutation row;
  row.method = QStringLiteral("PATCH");
  row.path = refused.route.write();
  // The time of the refusal, not of the edit, in seconds with the fraction kept: 1500 ms gives
  // 1.5.
  row.createdAtEpochSeconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  row.attemptCount = 1;
  row.lastError = std::move(error);
  // The time in the id lets later refusals of the same path stand as rows of their own.
  const QString id = row.path + QLatin1Char('\n') + QString::number(QDateTime::currentMSecsSinceEpoch());
  co_await logged(cache_.saveRecord(CachedV2Record<RefusedEditRecord>{id, {std::move(row)}}, refused.account,
                                    QString::fromLatin1(kRefusedEditsCollection)),
                  "A refused queued edit could not be listed: %s");
}

QCoro::Task<void> QueuedEdits::drop(QString account, QString path) {
  co_await logged(cache_.deleteRecord(account, kCollection, path),
                  "A sent queued edit could not be dropped: %s");
}

// Runs a cache write whose failure must not stop the caller: the error is logged and the edit in
// memory still counts. Only ServiceClosed passes through, to end the calling coroutine. The text
// in failed is used as a format and needs exactly one %s.
QCoro::Task<void> QueuedEdits::logged(QCoro::Task<void> write, const char* failed) {
  const QPointer<const QObject> self(this);
  try {
    co_await whileAlive(self, std::move(write));
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, failed, error.what());
  }
}

QCoro::Task<void> QueuedEdits::hold(RecordRoute route, RecordEdit edit) {
  const QPointer<const QObject> self(this);
  const std::optional<QString> account = co_await whileAlive(self, ports_.account());
  if (!account) throw MivoCoreClientError(MivoCoreClientError::Case::notAuthenticated);
  co_await load(*account);
  const QString key = keyOf(*account, route.write());
  // The generation is new even when the edit is joined to an earlier one; that is how sendOne()
  // notices the change. From here to the insert there is no wait, so no other edit can slip in
  // between the lookup and the store.
  Held held{*account, route, std::move(edit), ++generations_};
  if (const auto earlier = held_.constFind(key); earlier != held_.constEnd())
    held.edit = earlier->edit.then(held.edit);
  // Held in memory before the cache write, so a drain can already send it and a failed save does
  // not lose it for this run.
  held_.insert(key, held);
  co_await keep(std::move(held));
}

QCoro::Task<quint32> QueuedEdits::heldCount(QString account) {
  try {
    co_await load(account);
  } catch (const ServiceClosed&) {
    // A closing service answers 0 instead of throwing, so 0 does not prove that the cache is
    // empty.
    co_return 0u;
  }
  co_return static_cast<quint32>(keysOf(account).size());
}

void QueuedEdits::forget(const QString& account) {
  // Makes a load() that is still reading throw away its result.
  ++forgets_;
  for (const QString& key : keysOf(account)) held_.remove(key);
  // Marked as loaded though nothing was read, so a later load() does not fetch records the purge
  // is about to delete.
  loaded_.insert(account);
}

QCoro::Task<void> purgeAccountData(BookmarkSQLiteStore& cache, QueuedEdits& held, QString account) {
  // First, so that no drain meanwhile sends what the purge removes.
  held.forget(account);
  co_await cache.clearAll(account);
}

// Answers whether the drain may go on: true once the edit was sent or finally refused, false when
// it has to wait, nothing was written or the service is gone.
QCoro::Task<bool> QueuedEdits::sendOne(QString key) {
  const QPointer<const QObject> self(this);
  // A copy, because held_ can change while the write is on its way and a reference into it would
  // not survive that.
  const Held sent = *held_.constFind(key);  // held: the caller looked
  std::optional<EditedWrite> written;
  bool refused = false;
  QString refusal;
  try {
    written = co_await writeOverRecord(ports_.server, sent.route, sent.edit);
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    refused = refusedForGood(error);
    if (!refused) {
      qCWarning(AppLog::data, "A queued edit waits for the next drain: %s", error.what());
      co_return false;
    }
    qCCritical(AppLog::data, "The server refused a queued edit; it was not saved: %s", error.what());
    refusal = QString::fromUtf8(error.what());
  }
  if (!self || (!written && !refused)) co_return false;
  const auto now = held_.find(key);
  // If the edit left with generation 4 and the entry still has 4, nothing was added and it can go;
  // a hold() meanwhile would have given it a higher number.
  if (now != held_.end() && (refused || now->generation == sent.generation)) {
    held_.erase(now);
    co_await drop(sent.account, sent.route.write());
  } else if (now != held_.end()) {
    // Joined by an edit made while this one was on its way: that one goes from what this one wrote.
    now->edit = now->edit.after(sent.edit);
    // The entry stays held with its newer generation, and the cached copy is replaced by what is
    // left to send.
    co_await keep(*now);
  }
  if (refused) {
    // The row is written before refused() is called, so whoever reads the list on that call can
    // find it.
    co_await keepRefused(sent, refusal);
    if (!self) co_return true;
    ports_.refused();
  } else
    Q_EMIT editSent(sent.route.write());
  co_return true;
}

QCoro::Task<bool> QueuedEdits::sendEach(QString account) {
  const QVector<QString> keys = keysOf(account);
  // Goes through the keys as they were at the start: one removed meanwhile is skipped, one added
  // waits for the next drain. The first edit that has to wait ends the loop, and those after it
  // stay held.
  for (const QString& key : keys)
    if (held_.contains(key) && !co_await sendOne(key)) break;
  co_return true;
}

// Answers how many edits the account still holds after the drain, or 0 when the service closes.
QCoro::Task<quint32> QueuedEdits::sendHeld(QString account) {
  const QPointer<const QObject> self(this);
  try {
    co_await load(account);
    std::shared_ptr<SharedRun<bool>> run = sending_.value(account);
    // A drain already running for the account is shared: a second caller waits for it rather than
    // sending the same edits twice. A finished one is replaced by a new run.
    if (!run || run->isDone()) {
      run = SharedRun<bool>::start(
          [this, account](const std::shared_ptr<SharedRun<bool>>&) { return sendEach(account); });
      sending_.insert(account, run);
    }
    (void)co_await run->wait({});
  } catch (const ServiceClosed&) {
    co_return 0u;
  }
  if (!self) co_return 0u;
  co_return static_cast<quint32>(keysOf(account).size());
}

}  // namespace mivo
