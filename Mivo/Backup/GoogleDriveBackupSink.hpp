// GoogleDriveBackupSink: the destination "Google Drive": the set's files in the application's
// app-data folder of the user's Drive, over the Drive v3 REST API. Each file carries its backup
// name in the "mivoPath" app property (and, when created, as its Drive name); names map to file
// ids from the first complete listing on, so a name that listing missed is absent without a
// further request. Small files go up in one multipart request, larger ones through a resumable
// session; downloads stream to a temporary file moved into place. 408, 429 and 5xx answers and
// lost connections are retried up to three times with doubling waits; 401 and 403 are the
// account's problem, told as such. The access token comes from the connection (never
// interactively). Its requests and the waits between them are kept with the network manager's
// waits (waitsOf): the manager's owner ends them (endWaitsOf), each throwing ServiceClosed before
// that call returns. Main thread; requests run on the given network manager.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <functional>

#include "Backup/BackupSink.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

inline constexpr const char* kGoogleDriveUnreadable = "Google Drive sent a response Mivo could not read.";
inline constexpr const char* kGoogleAnswerTooLarge =
    "Google sent a larger answer than Mivo accepts for this request; Mivo stopped reading it.";
inline constexpr const char* kGoogleDriveListingOverflow =
    "Google Drive listed more files than Mivo asked for; Mivo stopped reading the listing.";

class GoogleDriveBackupSink : public BackupSink {
 public:
  using TokenSource = std::function<QCoro::Task<QString>()>;
  struct Options {
    QUrl apiBase = QUrl(QStringLiteral("https://www.googleapis.com"));
    qint64 multipartLimit = qint64{5} * 1024 * 1024;  // larger files use a resumable session
    qint64 resumableChunk = qint64{8} * 1024 * 1024;  // a multiple of 256 KiB
    int maxRetries = 3;
    int retryBaseMs = 1000;  // waits 1, 2, 4 times this between attempts
    int pageSize = 1000;
    int mostPages = 1000;  // a listing going on past this many pages is refused
  };

  GoogleDriveBackupSink(QNetworkAccessManager& network, TokenSource token, Options options);

  QString displayName() const override { return QStringLiteral("Google Drive"); }
  QCoro::Task<std::vector<BackupSinkEntry>> list() override;
  QCoro::Task<void> upload(QString name, QString sourcePath) override;
  QCoro::Task<void> download(QString name, QString destinationPath) override;
  QCoro::Task<void> remove(QString name) override;

  // The text told for a 401 or 403 whose Google error message is `message` (may be empty).
  static QString accessProblemMessage(const QString& message);

  // A request's outcome: the status, headers and body once the reply finished.
  struct Answer {
    int status = 0;  // 0: no HTTP answer
    QByteArray body;
    QByteArray location;
    QByteArray range;  // a resumable session's "Range" after a 308
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
  };

 private:
  struct Request {
    QUrl url;
    QByteArray method;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The most bytes the answer's body may hold (into `bodyFile` too): an acknowledgement unless
    // the request asks for more.
    qint64 answerCap = static_cast<qint64>(mivo_base::answer_budget::kAcknowledgement);
  };
  // One request with the bearer token, retried on 408, 429, 5xx and lost connections. With
  // `bodyFile` the answer's body streams into that file instead of `Answer::body`. An answer
  // past the request's cap (or announcing a length past it) is cut off and fails.
  QCoro::Task<Answer> send(Request request, QString action, QString bodyFile = {});
  // send(), then 404 → notFound(action), 401/403 → accountUnavailable, other non-2xx → transport.
  QCoro::Task<QByteArray> perform(Request request, QString action);
  // The file id of a backup name; lists once when the map has not been filled yet.
  QCoro::Task<std::optional<QString>> idOf(QString name);
  QCoro::Task<void> listInto(std::vector<BackupSinkEntry>* entries);
  QUrl url(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;
  QCoro::Task<void> uploadResumable(QString name, QString sourcePath, std::optional<QString> id, qint64 size);

  QNetworkAccessManager& network_;
  TokenSource token_;
  Options options_;
  QHash<QString, QString> ids_;   // backup name → Drive file id
  QHash<QString, qint64> sizes_;  // backup name → its size in the listing, where it gave one
  bool didLoadIDs_ = false;       // a complete listing has filled ids_
};

}  // namespace mivo
