/*
 * Stores, lists, fetches and deletes backup files in Drive by translating backup names into Drive
 * file ids. Every HTTP call passes through perform, which adds the token and handles retries, and
 * whose callers judge the final status themselves. The ids_ map is the shared state: list rebuilds
 * it, idOf fills single gaps, uploads record new ids and remove drops them. An upload first looks
 * up the id to choose between replacing and creating, then takes the one-request or the resumable
 * route by size.
 */
#include "SelfHost/Backup/GoogleDriveBackupSink.hpp"

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

namespace mivo {

namespace {

// Answers that may pass by themselves: too many requests, and server-side errors. Status 0, where
// no HTTP answer came, is handled separately in perform.
bool retryable(int status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Drive wraps its explanation as {"error": {"message": …}}. A body that is not JSON or lacks these
// keys falls through the empty objects to an empty string.
QString driveMessage(const QByteArray& body) {
  const QJsonObject error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
  return error.value(QStringLiteral("message")).toString();
}

// Turns a final answer into a message for the user. Status 0 means no HTTP answer, so the network
// error text is used. Otherwise "Uploading a" with status 403 and the message "Quota" gives
// "Uploading a failed on Google Drive (403): Quota".
BackupSinkError failure(const GoogleDriveBackupSink::Answer& answer, const QString& what) {
  if (answer.status == 0)
    return BackupSinkError::transport(QStringLiteral("Could not reach Google Drive: ") + answer.errorText);
  const QString message = driveMessage(answer.body);
  return BackupSinkError::transport(what + QStringLiteral(" failed on Google Drive (") +
                                    QString::number(answer.status) + QStringLiteral(")") +
                                    (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
}

// Drive's query language quotes with single quotes; backslash escapes.
QString quoted(QString text) {
  // Backslashes must be doubled first; the other way round, the backslash put before a quote would
  // be doubled too. For example, it's becomes 'it\'s'.
  text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

GoogleDriveBackupSink::GoogleDriveBackupSink(QNetworkAccessManager& network, TokenSource token,
                                             Options options)
    : network_(network), token_(std::move(token)), options_(std::move(options)) {}

// Appends an absolute path to the base, dropping one trailing slash from the base path, so "/"
// plus "/drive/v3/files" does not begin with two slashes.
QUrl GoogleDriveBackupSink::url(const QString& path, const QList<QPair<QString, QString>>& query) const {
  QUrl u = options_.apiBase;
  u.setPath(u.path().chopped(u.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
  QUrlQuery q;
  // Values are encoded beforehand so that characters such as "&", "+" or "=" in a name stay part
  // of the value instead of splitting the query.
  for (const auto& [key, value] : query)
    q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
  u.setQuery(q);
  return u;
}

// Returns the last answer, whether good or bad, and throws by itself only on 401; an error from
// the token source also passes through. The request is taken by value because the coroutine needs
// it again for each attempt.
QCoro::Task<GoogleDriveBackupSink::Answer> GoogleDriveBackupSink::perform(Request r) {
  Answer answer;
  // At least one attempt is made, even if the option is zero or negative.
  for (int attempt = 0; attempt < std::max(1, options_.maxAttempts); ++attempt) {
    if (attempt > 0) {
      QTimer wait;
      wait.setSingleShot(true);
      // Doubles the wait each time: with the defaults, 500, 1000, 2000 and 4000 ms come before
      // attempts two to five.
      wait.start(options_.retryBaseMs << (attempt - 1));
      co_await wait;
    }
    // Asked for on each attempt, so a token that runs out during the waits can be replaced by its
    // source.
    const QString token = co_await token_();
    QNetworkRequest request(r.url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!r.contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
    for (const auto& [name, value] : r.headers) request.setRawHeader(name, value);
    // In milliseconds: a transfer that makes no progress for two minutes is aborted.
    request.setTransferTimeout(120000);
    QNetworkReply* reply = network_.sendCustomRequest(request, r.method, r.body);
    co_await reply;
    // Starts from a blank answer so that no header or body from an earlier attempt survives into
    // this one.
    answer = Answer{};
    // Without an HTTP answer the attribute is missing and converts to 0, the value that failure
    // and the retry test below rely on.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.location = reply->rawHeader("Location");
    answer.range = reply->rawHeader("Range");
    answer.error = reply->error();
    answer.errorText = reply->errorString();
    reply->deleteLater();
    if (answer.status == 401)
      throw BackupSinkError::accountUnavailable(QString::fromUtf8(kGoogleDriveUnauthorized));
    // 308 is how a resumable session says that it wants more bytes, so it counts as a result here
    // and not as an error.
    if ((answer.status >= 200 && answer.status < 300) || answer.status == 308) co_return answer;
    // Handed back at once, since download and remove give a missing file a meaning of their own.
    if (answer.status == 404) co_return answer;
    // A lost connection or a busy server is tried again; anything else is final.
    if (answer.status != 0 && !retryable(answer.status)) co_return answer;
  }
  // Reached when the attempts are used up; the caller sees the last failing status, or 0.
  co_return answer;
}

// Walks the listing page by page and rebuilds the name-to-id map on the way. The new map stays
// local until the last page is in, so a failure part way leaves ids_ as it was.
QCoro::Task<std::vector<BackupSinkEntry>> GoogleDriveBackupSink::list() {
  std::vector<BackupSinkEntry> entries;
  QHash<QString, QString> ids;
  QString pageToken;
  do {
    QList<QPair<QString, QString>> query{
        {QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
        {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,size)")},
        {QStringLiteral("pageSize"), QString::number(options_.pageSize)}};
    if (!pageToken.isEmpty()) query.append({QStringLiteral("pageToken"), pageToken});
    Request request{url(QStringLiteral("/drive/v3/files"), query), "GET", {}, {}, {}};
    const Answer answer = co_await perform(std::move(request));
    if (answer.status < 200 || answer.status >= 300)
      throw failure(answer, QStringLiteral("Listing the backup"));
    const QJsonObject page = QJsonDocument::fromJson(answer.body).object();
    for (const QJsonValue& value : page.value(QStringLiteral("files")).toArray()) {
      const QJsonObject file = value.toObject();
      const QString name = file.value(QStringLiteral("name")).toString();
      // Drive allows several files with the same name. The first one listed wins, both in the
      // entries and in the id map, which spans all pages. Names outside the backup set's rules are
      // left out.
      if (!isBackupSetName(name) || ids.contains(name)) continue;
      ids.insert(name, file.value(QStringLiteral("id")).toString());
      bool ok = false;
      // Drive sends sizes as JSON strings. A missing or unreadable one becomes an unknown size,
      // not 0.
      const qint64 size = file.value(QStringLiteral("size")).toString().toLongLong(&ok);
      entries.push_back({name, ok ? std::optional<qint64>(size) : std::nullopt});
    }
    // The last page carries no token, which yields an empty string and ends the loop.
    pageToken = page.value(QStringLiteral("nextPageToken")).toString();
  } while (!pageToken.isEmpty());
  ids_ = std::move(ids);
  co_return entries;
}

// Answers from the map when it can and otherwise asks Drive for this one name. No match gives
// nullopt and is not remembered, so the next call asks again.
QCoro::Task<std::optional<QString>> GoogleDriveBackupSink::idOf(QString name) {
  if (const auto it = ids_.constFind(name); it != ids_.cend()) co_return *it;
  Request request{url(QStringLiteral("/drive/v3/files"),
                      {{QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
                       {QStringLiteral("q"),
                        QStringLiteral("name = ") + quoted(name) + QStringLiteral(" and trashed = false")},
                       {QStringLiteral("fields"), QStringLiteral("files(id,name)")}}),
                  "GET",
                  {},
                  {},
                  {}};
  const Answer answer = co_await perform(std::move(request));
  if (answer.status < 200 || answer.status >= 300) throw failure(answer, QStringLiteral("Finding ") + name);
  const QJsonArray files =
      QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("files")).toArray();
  if (files.isEmpty()) co_return std::nullopt;
  const QString id = files.first().toObject().value(QStringLiteral("id")).toString();
  ids_.insert(name, id);
  co_return id;
}

// Replaces the file's content under its existing id, or creates it in the app-data folder when
// there is none. The id lookup comes first because the method, the address and the metadata all
// depend on it.
QCoro::Task<void> GoogleDriveBackupSink::upload(QString name, QString sourcePath) {
  if (!isBackupSetName(name)) throw BackupSinkError::unsafeName(name);
  const std::optional<QString> id = co_await idOf(name);
  const qint64 size = QFileInfo(sourcePath).size();
  // The limit itself still counts as small: with the default, 5242880 bytes go in one request and
  // 5242881 open a session.
  if (size > options_.multipartLimit) {
    co_await uploadResumable(name, sourcePath, id, size);
    co_return;
  }
  QFile file(sourcePath);
  if (!file.open(QIODevice::ReadOnly))
    throw BackupSinkError::transport(QStringLiteral("Could not read ") + name + QStringLiteral(": ") +
                                     file.errorString());
  const QByteArray content = file.readAll();
  QJsonObject metadata{{QStringLiteral("name"), name}};
  // A parent is given only on creation; Drive does not accept this field in an update.
  if (!id) metadata.insert(QStringLiteral("parents"), QJsonArray{QStringLiteral("appDataFolder")});
  // A random boundary keeps the separator from turning up in the file's own bytes.
  const QByteArray boundary = "mivo-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
  // Two parts in the order Drive requires: the JSON metadata, then the raw content. The closing
  // boundary ends in two extra dashes.
  QByteArray body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                    QJsonDocument(metadata).toJson(QJsonDocument::Compact) + "\r\n--" + boundary +
                    "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary +
                    "--\r\n";
  const QUrl target = id ? url(QStringLiteral("/upload/drive/v3/files/") + *id,
                               {{QStringLiteral("uploadType"), QStringLiteral("multipart")}})
                         : url(QStringLiteral("/upload/drive/v3/files"),
                               {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                {QStringLiteral("fields"), QStringLiteral("id")}});
  Request request{target, id ? "PATCH" : "POST", body, "multipart/related; boundary=" + boundary, {}};
  const Answer answer = co_await perform(std::move(request));
  if (answer.status < 200 || answer.status >= 300) throw failure(answer, QStringLiteral("Uploading ") + name);
  const QString newId = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("id")).toString();
  // Remembering the id makes the next upload of this name an update instead of a second file.
  if (!newId.isEmpty()) ids_.insert(name, newId);
}

// Opens a session that returns an address of its own, then sends the file there in chunks. The
// server's answers, not the count of bytes sent, decide where the next chunk begins. The caller
// comes here only with a size above the multipart limit.
QCoro::Task<void> GoogleDriveBackupSink::uploadResumable(QString name, QString sourcePath,
                                                         std::optional<QString> id, qint64 size) {
  QJsonObject metadata{{QStringLiteral("name"), name}};
  if (!id) metadata.insert(QStringLiteral("parents"), QJsonArray{QStringLiteral("appDataFolder")});
  const QUrl start = id ? url(QStringLiteral("/upload/drive/v3/files/") + *id,
                              {{QStringLiteral("uploadType"), QStringLiteral("resumable")}})
                        : url(QStringLiteral("/upload/drive/v3/files"),
                              {{QStringLiteral("uploadType"), QStringLiteral("resumable")},
                               {QStringLiteral("fields"), QStringLiteral("id")}});
  // Carries only the metadata; the content's type and total size are announced in the headers.
  Request opening{start,
                  id ? "PATCH" : "POST",
                  QJsonDocument(metadata).toJson(QJsonDocument::Compact),
                  "application/json; charset=UTF-8",
                  {{"X-Upload-Content-Type", "application/octet-stream"},
                   {"X-Upload-Content-Length", QByteArray::number(size)}}};
  const Answer session = co_await perform(std::move(opening));
  // A success without a Location is treated as a failure too, because there would be no address
  // for the chunks.
  if (session.status < 200 || session.status >= 300 || session.location.isEmpty())
    throw failure(session, QStringLiteral("Starting the upload of ") + name);
  const QUrl location = QUrl::fromEncoded(session.location);
  QFile file(sourcePath);
  if (!file.open(QIODevice::ReadOnly))
    throw BackupSinkError::transport(QStringLiteral("Could not read ") + name + QStringLiteral(": ") +
                                     file.errorString());
  qint64 offset = 0;
  while (offset < size) {
    // The offset may lie before the end of the last read when only part of a chunk arrived, so the
    // position is set each time.
    file.seek(offset);
    const QByteArray chunk = file.read(std::min(options_.resumableChunk, size - offset));
    // The end is inclusive. A 20 MiB file in 8 MiB chunks gives 0-8388607, 8388608-16777215 and
    // 16777216-20971519, each followed by "/20971520".
    const QByteArray range = "bytes " + QByteArray::number(offset) + "-" +
                             QByteArray::number(offset + chunk.size() - 1) + "/" + QByteArray::number(size);
    Request piece{location, "PUT", chunk, "application/octet-stream", {{"Content-Range", range}}};
    const Answer answer = co_await perform(std::move(piece));
    if (answer.status == 308) {
      // "Range: bytes=0-N" says how much arrived; without it nothing did.
      const QByteArray received = answer.range.startsWith("bytes=0-") ? answer.range.mid(8) : QByteArray();
      bool ok = false;
      const qint64 last = received.toLongLong(&ok);
      // The reported number is the last byte held, so "bytes=0-8388607" continues at 8388608. A
      // missing or unreadable range starts again at 0.
      offset = ok ? last + 1 : 0;
      continue;
    }
    if (answer.status < 200 || answer.status >= 300)
      throw failure(answer, QStringLiteral("Uploading ") + name);
    const QString newId =
        QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("id")).toString();
    if (!newId.isEmpty()) ids_.insert(name, newId);
    co_return;
  }
}

// Holds the whole file in memory before writing, so the destination is not touched until Drive has
// answered with success.
QCoro::Task<void> GoogleDriveBackupSink::download(QString name, QString destinationPath) {
  if (!isBackupSetName(name)) throw BackupSinkError::unsafeName(name);
  const auto id = co_await idOf(name);
  if (!id) throw BackupSinkError::notFound(name);
  Request request{
      url(QStringLiteral("/drive/v3/files/") + *id, {{QStringLiteral("alt"), QStringLiteral("media")}}),
      "GET",
      {},
      {},
      {}};
  const Answer answer = co_await perform(std::move(request));
  // A remembered id can outlive its file; that counts as not found, just like a name without an
  // id.
  if (answer.status == 404) throw BackupSinkError::notFound(name);
  if (answer.status < 200 || answer.status >= 300)
    throw failure(answer, QStringLiteral("Downloading ") + name);
  QFile file(destinationPath);
  // Fewer bytes written than received, as on a full disk, is also an error.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(answer.body) != answer.body.size())
    throw BackupSinkError::transport(QStringLiteral("Could not write ") + destinationPath +
                                     QStringLiteral(": ") + file.errorString());
}

// Deleting something that is not there succeeds, whether the lookup finds no id or Drive answers
// 404, so the call can be repeated.
QCoro::Task<void> GoogleDriveBackupSink::remove(QString name) {
  if (!isBackupSetName(name)) throw BackupSinkError::unsafeName(name);
  const auto id = co_await idOf(name);
  if (!id) co_return;
  Request request{url(QStringLiteral("/drive/v3/files/") + *id), "DELETE", {}, {}, {}};
  const Answer answer = co_await perform(std::move(request));
  if (answer.status == 404 || (answer.status >= 200 && answer.status < 300)) {
    // Dropping the id makes a later upload of this name create a new file instead of updating a
    // deleted one.
    ids_.remove(name);
    co_return;
  }
  throw failure(answer, QStringLiteral("Deleting ") + name);
}

}  // namespace mivo
