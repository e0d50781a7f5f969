// What the enrichment worker needs around it, each behind a small interface so that the
// composition root hands in the real ones and tests their fakes: the server's v2 API as the
// worker uses it, a clock whose sleeps the tests control, and the job's steps. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Enrichment/EnrichmentRecords.hpp"

namespace mivo {

using EnrichmentQuery = QList<QPair<QString, QString>>;

class EnrichmentServer {
 public:
  virtual ~EnrichmentServer() = default;
  // A GET relative to the v2 base; the whole answer. Throws on a transport failure or a status
  // outside 2xx.
  virtual QCoro::Task<QJsonValue> getJSON(QString path, EnrichmentQuery query) = 0;
  // A PATCH through the offline outbox: returns when the server applied it or it was queued.
  virtual QCoro::Task<void> patch(QString path, QJsonObject body) = 0;
  // Uploads bytes as a new media object in `role` ("primary", "video", "thumbnail"); its id.
  virtual QCoro::Task<QString> uploadMedia(QByteArray bytes, QString mimeType, QString role,
                                           std::optional<qint64> durationMs) = 0;
  // The bytes of a stored media object (through its signed read URL).
  virtual QCoro::Task<QByteArray> mediaBytes(QString mediaID) = 0;
  // The server's host name, none when unknown.
  virtual std::optional<QString> serverHost() const = 0;
};

class EnrichmentClock {
 public:
  virtual ~EnrichmentClock() = default;
  // Calls `passed` once `duration` has passed, unless the returned timer is dropped first: a
  // step's time limit ends with the step, never holding what it waits for past it.
  virtual std::unique_ptr<QObject> timeout(std::chrono::milliseconds duration,
                                           std::function<void()> passed) = 0;
  virtual QDateTime now() const = 0;
  // Milliseconds of a steady clock, for the time a job took.
  virtual qint64 elapsedMs() const = 0;
};

// Set when the job's time limit passed; steps stop at their next check.
using EnrichmentCancel = std::shared_ptr<std::atomic_bool>;

class EnrichmentProcessor {
 public:
  virtual ~EnrichmentProcessor() = default;
  // Runs the steps of one job; never throws (a failing step is a step record).
  virtual QCoro::Task<SelfHostEnrichmentResult> process(SelfHostEnrichmentJob job,
                                                        EnrichmentCancel cancel) = 0;
};

}  // namespace mivo
