// GoogleDriveBackupSink: the destination "Google Drive": the set's files in the application's
// app-data folder of the user's Drive, over the Drive v3 REST API. Each file is named by its
// backup name. Small files go up in one multipart request, larger ones through a resumable
// session; 429 and 5xx answers are retried with growing waits; a refused sign-in (401) is the
// account's problem, told as such. The access token comes from the connection (Google sign-in).
// Main thread; requests run on the given network manager.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <functional>

#include "SelfHost/Backup/BackupSink.hpp"

namespace mivo {

inline constexpr const char* kGoogleDriveUnauthorized =
    "Google Drive refused Mivo\u2019s access. Choose Google Drive again in Settings to sign in.";

class GoogleDriveBackupSink : public BackupSink {
 public:
  using TokenSource = std::function<QCoro::Task<QString>()>;
  struct Options {
    QUrl apiBase = QUrl(QStringLiteral("https://www.googleapis.com"));
    qint64 multipartLimit = 5 * 1024 * 1024;  // larger files use a resumable session
    qint64 resumableChunk = 8 * 1024 * 1024;  // a multiple of 256 KiB
    int maxAttempts = 5;
    int retryBaseMs = 500;  // waits 1, 2, 4, … times this between attempts
    int pageSize = 1000;
  };

  GoogleDriveBackupSink(QNetworkAccessManager& network, TokenSource token, Options options);

  QString displayName() const override { return QStringLiteral("Google Drive"); }
  QCoro::Task<std::vector<BackupSinkEntry>> list() override;
  QCoro::Task<void> upload(QString name, QString sourcePath) override;
  QCoro::Task<void> download(QString name, QString destinationPath) override;
  QCoro::Task<void> remove(QString name) override;

  // Builds a request's outcome: the status, headers and body once the reply finished.
  struct Answer {
    int status = 0;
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
  };
  // Sends with the bearer token, retrying 429 and 5xx; throws on 401.
  QCoro::Task<Answer> perform(Request request);
  QCoro::Task<std::optional<QString>> idOf(QString name);
  QUrl url(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;
  QCoro::Task<void> uploadResumable(QString name, QString sourcePath, std::optional<QString> id, qint64 size);

  QNetworkAccessManager& network_;
  TokenSource token_;
  Options options_;
  QHash<QString, QString> ids_;  // backup name → Drive file id, from the last listing
};

}  // namespace mivo
