// MigrationHTTPClient: the migration's own small client of the v2 JSON API, bound to one
// backend (an endpoint: base URL, credential, pinning) rather than to the current backend mode.
// It sends only its own headers, waits 60 s, retries once after a 429 (3 s later) and never
// after a 401; the self-host endpoint is admitted only by its stored certificate fingerprint
// (whatever the backend mode) and reached over plain http only on loopback. JSON answers are read
// as they stream under a cap fitted to their page (mivo_base/answer_budget.hpp). Media bytes stream
// through a temporary file with a size cap, never held whole. Every wait ends early when the
// run's cancel token fires, with MigrationCancelled.
// Main thread (the replies' thread); the network waits happen off it.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QTemporaryFile>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Data/ServiceError.hpp"

namespace mivo {

// The migration's typed failures, each with its user-facing description.
class MigrationHTTPError : public ServiceError {
 public:
  enum class Kind { unavailable, http, decoding, unauthenticated, invalidURL };

  static MigrationHTTPError unavailable(QString message) {
    return {Kind::unavailable, 0, std::move(message)};
  }
  static MigrationHTTPError http(int status, QString body) { return {Kind::http, status, std::move(body)}; }
  static MigrationHTTPError decoding(QString message) { return {Kind::decoding, 0, std::move(message)}; }
  static MigrationHTTPError unauthenticated() { return {Kind::unauthenticated, 0, {}}; }
  static MigrationHTTPError invalidURL() { return {Kind::invalidURL, 0, {}}; }

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const QString& payload() const { return payload_; }
  QString description() const { return userMessage(); }

 private:
  MigrationHTTPError(Kind kind, int status, QString payload)
      : ServiceError(describe(kind, status, payload)),
        kind_(kind),
        status_(status),
        payload_(std::move(payload)) {}
  static QString describe(Kind kind, int status, const QString& payload);
  Kind kind_;
  int status_;
  QString payload_;
};

// The run was cancelled.
class MigrationCancelled : public Cancelled {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The user-facing text of any failure the migration meets.
QString migrationErrorDescription(const std::exception& error);

// Fired once by cancel(); every wait of the run it was handed to ends.
class MigrationCancelToken : public QObject {
  Q_OBJECT
 public:
  bool isCancelled() const { return cancelled_; }
  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    Q_EMIT cancelled();
  }
  // Throws MigrationCancelled once cancelled.
  void check() const {
    if (cancelled_) throw MigrationCancelled();
  }

 Q_SIGNALS:
  void cancelled();

 private:
  bool cancelled_ = false;
};

struct MigrationEndpoint {
  enum class Credential { bearer, cloud };
  QUrl baseURL;  // ends in "/v2"
  Credential credential = Credential::cloud;
  QString bearerToken;                       // bearer only
  bool usesPinnedSession = false;            // the self-host server
  std::optional<QString> pinnedFingerprint;  // lower-case SHA-256 hex of its leaf certificate
  bool operator==(const MigrationEndpoint&) const = default;
};

using MigrationQuery = QList<QPair<QString, QString>>;

class MigrationHTTPClient {
 public:
  struct Options {
    QNetworkAccessManager* network = nullptr;
    // The signed-in cloud user's ID token, without a forced refresh; throws when there is none.
    std::function<QCoro::Task<QString>()> cloudToken;
    std::shared_ptr<MigrationCancelToken> cancel;
    int retryAfter429Ms = 3000;
    qint64 maxMediaBytes = 512LL * 1024 * 1024;
  };

  MigrationHTTPClient(MigrationEndpoint endpoint, Options options);

  const MigrationEndpoint& endpoint() const { return endpoint_; }

  // A relative path from its segments, each percent-encoded whole (a "/", "%", "?" or "#" stays
  // inside its segment). Every path holding an id or key read from a library is built here.
  // Throws invalidURL for an empty segment or one of dots only.
  template <class... Segments>
  static QString pathOf(const Segments&... segments) {
    QString path;
    (appendSegment(path, QString(segments)), ...);
    return path;
  }
  // The URL of a relative path under the base. Each "/"-separated piece is one path segment,
  // percent-encoded (as pathOf makes it, or a fixed name); it is decoded once and encoded again.
  static QUrl requestURL(const QUrl& base, const QString& path, const MigrationQuery& query);
  // Whether plain http to `url` is allowed: only to loopback addresses.
  static bool isLoopbackHTTP(const QUrl& url);
  // Whether `url` may be fetched by this client: on the self-host server only on its own origin.
  bool acceptsTransferURL(const QUrl& url) const;

  QCoro::Task<QJsonObject> get(QString path, MigrationQuery query = {});
  QCoro::Task<QJsonObject> post(QString path, QJsonObject body, std::optional<QString> idempotencyKey);
  // Streams the bytes at `url` into a temporary file (no credential, 120 s); throws http for a
  // status outside 2xx and unavailable when the object is larger than the cap.
  QCoro::Task<std::unique_ptr<QTemporaryFile>> download(QUrl url);
  // PUTs the file's bytes (no credential, 300 s).
  QCoro::Task<void> upload(QTemporaryFile& file, QUrl url, QString contentType);
  QCoro::Task<QString> token();

 private:
  static void appendSegment(QString& path, const QString& segment);
  QNetworkRequest prepared(const QUrl& url, int timeoutMs) const;
  void guard(QNetworkReply* reply) const;
  // The answer is read as it streams, at most `maxResponseBytes` of it.
  QCoro::Task<QJsonObject> send(QNetworkRequest request, QByteArray method, QByteArray body,
                                qint64 maxResponseBytes);
  QCoro::Task<void> finished(QNetworkReply* reply);
  QCoro::Task<void> pause(int ms);

  MigrationEndpoint endpoint_;
  Options options_;
};

}  // namespace mivo
