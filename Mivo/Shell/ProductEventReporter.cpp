/*
 * Queues product events in UserDefaults as a JSON array and posts them in batches while consent is
 * given. Recording appends, trims and, past a threshold, starts a flush; events leave the queue
 * after a successful post, so a failed one keeps them for a later flush. The queue belongs to one
 * user id and is dropped when another takes over. An epoch counter, raised on each drop, tells a
 * returning flush whether the queue it read from still exists.
 */
#include "Shell/ProductEventReporter.hpp"

#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

const QString kQueueKey = QStringLiteral("productEvents.v1");
const QString kOwnerKey = QStringLiteral("productEvents.owner");

// Whole seconds in UTC: 12:00:05.750 at +02:00 becomes 10:00:05Z. An event read back from storage
// has therefore lost its milliseconds.
QString isoText(const QDateTime& moment) { return moment.toUTC().toString(Qt::ISODate); }

// Serves both the stored queue and the request body, so a changed key affects both, and fromJSON()
// must still read queues already stored.
QJsonObject toJSON(const EventRecord& event) {
  QJsonObject object{{QStringLiteral("event_id"), event.eventId},
                     {QStringLiteral("name"), event.name},
                     {QStringLiteral("occurred_at"), isoText(event.occurredAt)}};
  if (event.bookmarkId) object.insert(QStringLiteral("bookmark_id"), *event.bookmarkId);
  if (event.resultRank) object.insert(QStringLiteral("result_rank"), *event.resultRank);
  if (event.entrySurface) object.insert(QStringLiteral("entry_surface"), *event.entrySurface);
  return object;
}

// Id, name and a valid time are required. An optional field of the wrong type is left unset
// instead of rejecting the event.
std::optional<EventRecord> fromJSON(const QJsonValue& value) {
  const QJsonObject object = value.toObject();
  const QJsonValue id = object.value(QStringLiteral("event_id"));
  const QJsonValue name = object.value(QStringLiteral("name"));
  const QDateTime when =
      QDateTime::fromString(object.value(QStringLiteral("occurred_at")).toString(), Qt::ISODate);
  if (!id.isString() || !name.isString() || !when.isValid()) return std::nullopt;
  EventRecord event{id.toString(), name.toString(), when, {}, {}, {}};
  if (const QJsonValue v = object.value(QStringLiteral("bookmark_id")); v.isString())
    event.bookmarkId = v.toString();
  if (const QJsonValue v = object.value(QStringLiteral("result_rank")); v.isDouble())
    event.resultRank = v.toInt();
  if (const QJsonValue v = object.value(QStringLiteral("entry_surface")); v.isString())
    event.entrySurface = v.toString();
  return event;
}

}  // namespace

ProductEventReporter::ProductEventReporter(AccountAPI& api, UserDefaults& defaults, Options options,
                                           QObject* parent)
    : QObject(parent), api_(api), defaults_(defaults), options_(std::move(options)) {
  // Later code calls now() without testing it, so an empty function gets the system clock here.
  if (!options_.now) options_.now = [] { return QDateTime::currentDateTimeUtc(); };
}

// Parses the stored text once; afterwards the cache answers until dropQueue() resets it. Changes
// must go through writeQueue(), which updates the stored text and the cache together.
QList<EventRecord> ProductEventReporter::queue() const {
  if (cache_) return *cache_;
  cache_ = storedQueue();
  return *cache_;
}

// Missing or unreadable text counts as an empty queue.
QList<EventRecord> ProductEventReporter::storedQueue() const {
  const auto text = defaults_.string(kQueueKey);
  if (!text) return {};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  if (!document.isArray()) return {};
  QList<EventRecord> events;
  const QJsonArray array = document.array();
  for (const QJsonValue value : array) {
    auto event = fromJSON(value);
    if (!event) return {};  // the stored queue decodes as a whole or not at all
    events.append(std::move(*event));
  }
  return events;
}

void ProductEventReporter::writeQueue(const QList<EventRecord>& events) {
  QJsonArray array;
  for (const EventRecord& event : events) array.append(toJSON(event));
  defaults_.setString(kQueueKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
  cache_ = events;
}

void ProductEventReporter::recordProductEvent(const QString& name, std::optional<QString> bookmarkId,
                                              std::optional<int> resultRank,
                                              std::optional<QString> entrySurface) {
  // Without a consent function nothing is recorded, just as when it answers false.
  if (!options_.consent || !options_.consent()) return;
  const auto uid = options_.currentUID ? options_.currentUID() : std::nullopt;
  // A missing owner also differs from `uid`, so events queued while nobody was signed in are
  // dropped here and not credited to this user. The owner is written after dropQueue(), because
  // that removes the owner key too.
  if (uid && defaults_.string(kOwnerKey) != *uid) {
    dropQueue();
    defaults_.setString(kOwnerKey, *uid);
  }
  QList<EventRecord> events = queue();
  events.append(EventRecord{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), name,
                            options_.now(), std::move(bookmarkId), resultRank, std::move(entrySurface)});
  while (events.size() > kCapacity) events.removeFirst();
  // The event is stored before a flush may start, so it survives a failed post.
  writeQueue(events);
  if (events.size() >= kFlushThreshold) flushProductEvents();
}

void ProductEventReporter::reportBookmarkOpened(const QString& bookmarkId, const QString& entrySurface) {
  const QUuid parsed = QUuid::fromString(bookmarkId);
  // QUuid also accepts the form in braces, which has 38 characters; the length test admits just
  // the plain 36-character form. The id is then sent in lower case.
  if (parsed.isNull() || bookmarkId.size() != 36) return;
  recordProductEvent(QStringLiteral("bookmark_opened"), bookmarkId.toLower(), std::nullopt,
                     entrySurface.isEmpty() ? std::nullopt : std::optional<QString>(entrySurface));
}

void ProductEventReporter::dropQueue() {
  // Lets a post still under way notice the drop. Started at epoch 3 and answered at epoch 4, it
  // skips its queue update and does not write the key removed here.
  ++queueEpoch_;
  cache_.reset();
  defaults_.remove(kQueueKey);
  defaults_.remove(kOwnerKey);
}

void ProductEventReporter::accountChanged(const QString& uid) {
  // An empty uid means no account and always drops. The same user signing in again keeps the
  // queue.
  if (uid.isEmpty() || defaults_.string(kOwnerKey) != uid) dropQueue();
}

void ProductEventReporter::flushProductEvents() {
  if (!options_.consent || !options_.consent()) return;
  // One post at a time: a second flush would read the same events, still queued until the answer
  // comes, and send them twice. This return, like the other early ones, emits no flushFinished.
  if (flushInFlight_) return;
  const QDateTime oldest = options_.now().addSecs(-kMaximumAgeSeconds);
  QList<EventRecord> events = queue();
  // An event exactly at the age limit stays, since the comparison is strict. The queue is stored
  // again only when something expired.
  if (events.removeIf([&](const EventRecord& event) { return event.occurredAt < oldest; }) > 0)
    writeQueue(events);
  const QList<EventRecord> batch = events.mid(0, kBatchSize);
  if (batch.isEmpty()) return;
  flushInFlight_ = true;
  // Owner, batch and epoch are parameters, so they live in the coroutine frame while the post
  // waits; captures would be gone once this function returns.
  auto send = [](ProductEventReporter* self, QList<EventRecord> sending, int epoch) -> QCoro::Task<void> {
    QPointer<ProductEventReporter> guard(self);
    QVariantList wire;
    QSet<QString> ids;
    for (const EventRecord& event : sending) {
      wire.append(toJSON(event).toVariantMap());
      ids.insert(event.eventId);
    }
    bool sent = false;
    try {
      const QVariantMap body{{QStringLiteral("events"), wire}};
      const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
      co_await self->api_.post(QStringLiteral("analytics/events"), body, key);
      sent = true;
    } catch (const std::exception&) {
    }
    // The reporter may be destroyed during the post, so no member is touched before this test.
    if (!guard) co_return;
    if (sent && epoch == self->queueEpoch_) {
      QList<EventRecord> remaining = self->queue();
      // Removes by id from the current queue, because events may have been added or trimmed
      // meanwhile. Of 10 sent and 2 recorded during the post, those 2 remain.
      remaining.removeIf([&](const EventRecord& event) { return ids.contains(event.eventId); });
      self->writeQueue(remaining);
    }
    // Reset after failure as well, or no later flush could start. Events beyond this batch wait
    // for the next call.
    self->flushInFlight_ = false;
    Q_EMIT self->flushFinished(sent);
  };
  auto task = send(this, batch, queueEpoch_);
  Q_UNUSED(task)
}

}  // namespace mivo
