// ProductEventReporter: consent-gated product usage events in a bounded queue (200 events,
// oldest dropped) kept in the settings across launches, sent in batches of up to 64 to the
// backend's analytics endpoint. Events older than 14 days are dropped at flush time. The queue
// belongs to the account that recorded it: it is dropped on sign-out, on a change of account
// and when analytics consent is withdrawn. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include "Data/QmlInstance.hpp"

#include "Shell/AccountAPI.hpp"

namespace mivo {

class UserDefaults;

struct EventRecord {
  QString eventId;  // lower-case UUID
  QString name;
  QDateTime occurredAt;
  std::optional<QString> bookmarkId;
  std::optional<int> resultRank;
  std::optional<QString> entrySurface;
};

class ProductEventReporter : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ProductEvents)
  QML_SINGLETON
 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static ProductEventReporter* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<ProductEventReporter>(engine);
  }

  static constexpr int kCapacity = 200;
  static constexpr int kFlushThreshold = 32;
  static constexpr int kBatchSize = 64;
  static constexpr qint64 kMaximumAgeSeconds = qint64{14} * 24 * 3600;

  struct Options {
    std::function<bool()> consent;                       // analytics consent, read at every call
    std::function<std::optional<QString>()> currentUID;  // the account recording events
    std::function<QDateTime()> now;                      // the clock (tests)
  };

  ProductEventReporter(AccountAPI& api, UserDefaults& defaults, Options options, QObject* parent = nullptr);

  void recordProductEvent(const QString& name, std::optional<QString> bookmarkId = std::nullopt,
                          std::optional<int> resultRank = std::nullopt,
                          std::optional<QString> entrySurface = std::nullopt);
  Q_INVOKABLE void reportBookmarkOpened(const QString& bookmarkId, const QString& entrySurface = {});
  Q_INVOKABLE void flushProductEvents();
  // Drops every queued event (sign-out, consent withdrawal).
  void dropQueue();
  // A new account (or none) is signed in: the queue of another account is dropped.
  void accountChanged(const QString& uid);

  QList<EventRecord> queue() const;
  bool flushInFlight() const { return flushInFlight_; }

 Q_SIGNALS:
  void flushFinished(bool sent);

 private:
  void writeQueue(const QList<EventRecord>& events);
  QList<EventRecord> storedQueue() const;

  AccountAPI& api_;
  UserDefaults& defaults_;
  Options options_;
  bool flushInFlight_ = false;
  mutable std::optional<QList<EventRecord>> cache_;  // the stored queue as last read or written
  int queueEpoch_ = 0;  // bumped when the queue is dropped; a send of an old epoch removes nothing
};

}  // namespace mivo
