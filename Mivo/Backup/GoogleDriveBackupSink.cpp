/*
 * Keeps the backup set as files in the app data folder of a Google Drive account. Requests all
 * pass through send, which adds the token, retries and caps the size of the answer; perform builds
 * on it and turns failed statuses into errors. Drive addresses files by id, so names are looked up
 * in a cache that a full listing fills and that uploads and removals keep current. An upload goes
 * out as one multipart request or, above a size limit, in chunks through a resumable session,
 * while a download streams into a partial file that is renamed at the end.
 */
#include "Backup/GoogleDriveBackupSink.hpp"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QUuid>
#include <optional>

#include "Data/BoundedReplyBody.hpp"
#include "Data/NetworkReplyPtr.hpp"
#include "Data/ReplyFinished.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

namespace {

// Timeout, rate limit and server errors are the statuses after which the same request may succeed
// later. A 308 is neither retryable nor a success, so send hands it back for the resumable upload
// to read.
bool retryable(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

bool succeeded(int status) { return status >= 200 && status < 300; }

// Google's error message: {"error":{"message":"…"}}; none for any other body.
QString driveErrorMessage(const QByteArray& body) {
  // A body that is not JSON, such as an HTML error page, parses to a null document and yields an
  // empty message.
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return {};
  const QJsonValue error = document.object().value(QStringLiteral("error"));
  if (!error.isObject()) return {};
  const QJsonValue message = error.toObject().value(QStringLiteral("message"));
  return message.isString() ? message.toString() : QString();
}

BackupSinkError unreadable() { return BackupSinkError::transport(QString::fromUtf8(kGoogleDriveUnreadable)); }

// The "id" of a Drive file record in a 2xx answer.
QString decodedFileID(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  // A document that is no object gives an empty object here, so this read is harmless before the
  // check that follows.
  const QJsonValue id = document.object().value(QStringLiteral("id"));
  if (!document.isObject() || !id.isString() || id.toString().isEmpty()) throw unreadable();
  return id.toString();
}

// listInto reads the set name back from mivoPath. Name and parent go out only for a new file: an
// update leaves unsent fields as they were, and Drive does not take parents in the body of an
// update.
QJsonObject driveMetadata(const QString& name, bool isNew) {
  QJsonObject metadata{{QStringLiteral("appProperties"), QJsonObject{{QStringLiteral("mivoPath"), name}}}};
  if (isNew) {
    metadata.insert(QStringLiteral("name"), name);
    metadata.insert(QStringLiteral("parents"), QJsonArray{QStringLiteral("appDataFolder")});
  }
  return metadata;
}

}  // namespace

// The network manager is borrowed, not owned, and has to outlive the sink.
GoogleDriveBackupSink::GoogleDriveBackupSink(QNetworkAccessManager& network, TokenSource token,
                                             Options options)
    : network_(network), token_(std::move(token)), options_(std::move(options)) {}

// The tests run from the particular to the general: a switched-off API, which reconnecting cannot
// cure, then a missing permission, then any other refusal with Google's own words attached.
QString GoogleDriveBackupSink::accessProblemMessage(const QString& message) {
  if (message.contains(QLatin1String("has not been used in project")) ||
      message.contains(QLatin1String("is disabled"))) {
    QString suffix;
    const qsizetype at = message.indexOf(QLatin1String("project "));
    if (at >= 0) {
      QString digits;
      // "project " is 8 characters long, so reading starts right behind it: "used in project 123
      // before" gives the digits 123 and the suffix " (project 123)". Without digits the suffix
      // stays empty.
      for (qsizetype i = at + 8; i < message.size() && message[i].isDigit(); ++i) digits += message[i];
      if (!digits.isEmpty()) suffix = QStringLiteral(" (project ") + digits + QLatin1Char(')');
    }
    return QStringLiteral("Google Drive's API is switched off for this build of Mivo") + suffix +
           QStringLiteral(
               ", so no account can back up to it yet. This is a setting on Mivo's side, not "
               "yours \u2014 reconnecting the account will not change it. Back up to a folder "
               "meanwhile.");
  }
  if (message.contains(QLatin1String("insufficient")) || message.contains(QLatin1String("scope")))
    return QStringLiteral(
        "Google Drive did not grant Mivo the access it needs. Reconnect Google Drive in Settings and accept "
        "the Drive permission.");
  QString text = QStringLiteral("Google Drive refused Mivo's access. Reconnect Google Drive in Settings.");
  if (!message.isEmpty()) text += QStringLiteral(" (") + message.left(160) + QLatin1Char(')');
  return text;
}

QUrl GoogleDriveBackupSink::url(const QString& path, const QList<QPair<QString, QString>>& query) const {
  QUrl u = options_.apiBase;
  // One trailing slash of the base path is dropped, as each path passed in brings its own: "/x/"
  // and "/drive/v3/files" join to "/x/drive/v3/files".
  u.setPath(u.path().chopped(u.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
  QUrlQuery q;
  // Values are encoded beforehand because QUrlQuery leaves a plus sign as it is, and a server may
  // read that as a space. A page token could be damaged that way.
  for (const auto& [key, value] : query)
    q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
  u.setQuery(q);
  return u;
}

QCoro::Task<GoogleDriveBackupSink::Answer> GoogleDriveBackupSink::send(Request r, QString action,
                                                                       QString bodyFile) {
  Answer answer;
  // The wait doubles before each retry: with retryBaseMs 500 and maxRetries 3 there are at most
  // four requests, after waits of 0, 500, 1000 and 2000 ms.
  for (int attempt = 0;; ++attempt) {
    // The waits are kept with the network manager's: its owner ends them as it goes.
    if (attempt > 0 && co_await limitOrEnd(waitsOf(network_), std::chrono::milliseconds(options_.retryBaseMs
                                                                                        << (attempt - 1))) ==
                           SignalWait::ended)
      throw ServiceClosed();
    // The token is asked for again in each attempt, so one renewed during the waits is picked up.
    const QString token = co_await token_();
    QNetworkRequest request(r.url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!r.contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
    for (const auto& [name, value] : r.headers) request.setRawHeader(name, value);
    // This limits the time in which no bytes move, not the whole transfer, so a large but steady
    // one may take longer.
    request.setTransferTimeout(60000);
    std::unique_ptr<QFile> sink;
    if (!bodyFile.isEmpty()) {
      // Truncated in each attempt; otherwise bytes of a failed attempt could remain in front of or
      // behind the new ones.
      sink = std::make_unique<QFile>(bodyFile);
      if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BackupSinkError::transport(QStringLiteral("Could not write ") + bodyFile +
                                         QStringLiteral(": ") + sink->errorString());
    }
    QNetworkReply* raw = network_.sendCustomRequest(request, r.method, r.body);
    // Released through deleteLater because this coroutine can resume from inside a signal of the
    // reply, where deleting it at once would break the emitter.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* done) { done->deleteLater(); });
    bool writeFailed = false;
    bool tooLarge = false;
    qint64 written = 0;
    std::optional<BoundedReplyBody> bounded;
    if (sink) {
      // A bounded buffer keeps a large body out of memory. The one byte above the cap lets an
      // excess show: with a cap of 10, an eleventh byte can still arrive and be counted.
      raw->setReadBufferSize(std::min<qint64>(r.answerCap + 1, BoundedReplyBody::kReadBufferBytes));
      const auto take = [raw, file = sink.get(), cap = r.answerCap, &writeFailed, &tooLarge, &written] {
        if (tooLarge || writeFailed) return;
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        // With a cap of 10, 8 bytes written and 3 waiting, 11 is over and the transfer stops
        // before those 3 reach the file. An announced length above the cap stops it before any
        // body is read.
        if (written + raw->bytesAvailable() > cap || (length.isValid() && length.toLongLong() > cap)) {
          tooLarge = true;
          abortUnlessFailed(*raw);
          return;
        }
        const QByteArray piece = raw->readAll();
        written += piece.size();
        // A short write is only noted here, since an exception must not leave a slot; it is raised
        // after the reply has ended.
        if (file->write(piece) != piece.size()) writeFailed = true;
      };
      QObject::connect(raw, &QIODevice::readyRead, raw, take);
      QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, take);
    } else {
      bounded.emplace(*raw, r.answerCap);
    }
    // False means that the end came before the reply did, so the request is dropped rather than
    // left running.
    if (!co_await replyDone(*raw)) {
      raw->abort();
      throw ServiceClosed();
    }
    // The slot refers to locals of this attempt, while the reply lives on until its deferred
    // deletion, so no later signal may reach it.
    QObject::disconnect(raw, &QIODevice::readyRead, nullptr, nullptr);
    QObject::disconnect(raw, &QNetworkReply::metaDataChanged, nullptr, nullptr);
    if (tooLarge || (bounded && bounded->tooLarge()))
      throw BackupSinkError::transport(QString::fromUtf8(kGoogleAnswerTooLarge));
    answer = Answer{};
    answer.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (sink) {
      // Bytes may still be waiting when the reply ends; they count against the same cap.
      const QByteArray rest = raw->readAll();
      if (written + rest.size() > r.answerCap)
        throw BackupSinkError::transport(QString::fromUtf8(kGoogleAnswerTooLarge));
      if (sink->write(rest) != rest.size()) writeFailed = true;
      sink->close();
      // A write failure matters only when the body was wanted. With a failed status, the status
      // decides, and a retry opens the file afresh.
      if (writeFailed && succeeded(answer.status))
        throw BackupSinkError::transport(QStringLiteral("Could not write ") + bodyFile +
                                         QStringLiteral(": ") + sink->errorString());
    } else if (bounded) {
      answer.body = bounded->take();
    }
    answer.location = raw->rawHeader("Location");
    answer.range = raw->rawHeader("Range");
    answer.error = raw->error();
    answer.errorText = raw->errorString();
    // Lost means that a network error left no HTTP status at all. A cancelled request is excluded,
    // so it is not sent again.
    const bool lost = answer.status == 0 && answer.error != QNetworkReply::NoError &&
                      answer.error != QNetworkReply::OperationCanceledError;
    const bool again = lost || retryable(answer.status);
    if (again && attempt < options_.maxRetries) continue;
    if (lost)
      throw BackupSinkError::transport(QStringLiteral("Could not ") + action + QStringLiteral(": ") +
                                       answer.errorText);
    if (answer.status == 0)
      throw BackupSinkError::transport(
          QStringLiteral("Google Drive returned an unreadable response while trying to ") + action +
          QLatin1Char('.'));
    co_return answer;
  }
}

QCoro::Task<QByteArray> GoogleDriveBackupSink::perform(Request request, QString action) {
  const Answer answer = co_await send(std::move(request), action);
  if (answer.status == 404) throw BackupSinkError::notFound(action);
  if (succeeded(answer.status)) co_return answer.body;
  const QString message = driveErrorMessage(answer.body);
  // These two statuses concern the account's access, so the user gets advice on it; other failures
  // keep their number and Google's message, if there is one.
  if (answer.status == 401 || answer.status == 403)
    throw BackupSinkError::accountUnavailable(accessProblemMessage(message));
  throw BackupSinkError::transport(QStringLiteral("Could not ") + action + QStringLiteral(" (HTTP ") +
                                   QString::number(answer.status) + QStringLiteral(").") +
                                   (message.isEmpty() ? QString() : QLatin1Char(' ') + message));
}

QCoro::Task<std::vector<BackupSinkEntry>> GoogleDriveBackupSink::list() {
  std::vector<BackupSinkEntry> entries;
  co_await listInto(&entries);
  co_return entries;
}

// Gathers every page into locals and replaces the caches only after the last one, so a failure
// midway leaves the earlier ids and sizes in place. With null entries it only refreshes the
// caches.
QCoro::Task<void> GoogleDriveBackupSink::listInto(std::vector<BackupSinkEntry>* entries) {
  std::vector<BackupSinkEntry> found;
  QHash<QString, QString> ids;
  QHash<QString, qint64> sizes;
  QString pageToken;
  int pages = 0;
  do {
    QList<QPair<QString, QString>> query{
        {QStringLiteral("spaces"), QStringLiteral("appDataFolder")},
        {QStringLiteral("pageSize"), QString::number(options_.pageSize)},
        {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,size,appProperties)")}};
    if (!pageToken.isEmpty()) query.append({QStringLiteral("pageToken"), pageToken});
    // Ends a chain of page tokens that never stops: with mostPages 3, the fourth page throws
    // before it is requested.
    if (++pages > options_.mostPages)
      throw BackupSinkError::transport(QString::fromUtf8(kGoogleDriveListingOverflow));
    Request request{url(QStringLiteral("/drive/v3/files"), query),
                    "GET",
                    {},
                    {},
                    {},
                    static_cast<qint64>(mivo_base::answer_budget::listing(
                        static_cast<std::uint64_t>(std::max(1, options_.pageSize))))};
    const QByteArray body =
        co_await perform(std::move(request), QStringLiteral("list the Google Drive backup"));
    // Anything but a file list is a failure: never taken for an empty Drive.
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) throw unreadable();
    const QJsonObject page = document.object();
    const QJsonValue files = page.value(QStringLiteral("files"));
    // An object without "files" counts as an empty page, but one holding something else there is
    // an error.
    if (!files.isUndefined() && !files.isArray()) throw unreadable();
    if (files.toArray().size() > options_.pageSize)
      throw BackupSinkError::transport(QString::fromUtf8(kGoogleDriveListingOverflow));
    for (const QJsonValue value : files.toArray()) {
      const QJsonObject file = value.toObject();
      const QJsonValue id = file.value(QStringLiteral("id"));
      if (!value.isObject() || !id.isString()) throw unreadable();
      const QJsonValue path =
          file.value(QStringLiteral("appProperties")).toObject().value(QStringLiteral("mivoPath"));
      const QString name = path.isString() ? path.toString() : file.value(QStringLiteral("name")).toString();
      // Files outside the layout get no id in the cache, so no upload, download or removal can
      // touch them.
      if (!isBackupSetName(name)) continue;
      ids.insert(name, id.toString());  // a later file of the same name wins
      bool ok = false;
      // Drive sends the size as a JSON string, hence the conversion from text; an absent size
      // leaves ok false.
      const qint64 size = file.value(QStringLiteral("size")).toString().toLongLong(&ok);
      if (ok && size >= 0) {
        sizes.insert(name, size);
      } else {
        // An earlier file of the same name may have left its size here, which would not belong to
        // the id just stored.
        sizes.remove(name);
      }
      found.push_back({name, ok ? std::optional<qint64>(size) : std::nullopt});
    }
    const QJsonValue next = page.value(QStringLiteral("nextPageToken"));
    pageToken = next.isString() ? next.toString() : QString();
  } while (!pageToken.isEmpty());
  ids_ = std::move(ids);
  sizes_ = std::move(sizes);
  didLoadIDs_ = true;
  if (entries) *entries = std::move(found);
}

// Until a listing has succeeded, a miss loads one; after that a miss is final, so ten new files
// uploaded in turn cost one listing, not ten. A file added to Drive by other means stays unknown
// until list runs again.
QCoro::Task<std::optional<QString>> GoogleDriveBackupSink::idOf(QString name) {
  if (const auto it = ids_.constFind(name); it != ids_.cend()) co_return *it;
  if (didLoadIDs_) co_return std::nullopt;
  co_await listInto(nullptr);
  if (const auto it = ids_.constFind(name); it != ids_.cend()) co_return *it;
  co_return std::nullopt;
}

QCoro::Task<void> GoogleDriveBackupSink::upload(QString name, QString sourcePath) {
  if (!isBackupSetName(name)) throw BackupSinkError::unsafeName(name);
  const qint64 size = QFileInfo(sourcePath).size();
  // Drive allows several files of one name, so a known id has to be updated in place; creating
  // again would leave a duplicate.
  const std::optional<QString> id = co_await idOf(name);
  // A file of exactly the limit still goes in one request, read whole into memory; only a larger
  // one is sent in chunks.
  if (size > options_.multipartLimit) {
    co_await uploadResumable(name, sourcePath, id, size);
    co_return;
  }
  QFile file(sourcePath);
  if (!file.open(QIODevice::ReadOnly))
    throw BackupSinkError::transport(QStringLiteral("Could not read ") + name + QStringLiteral(": ") +
                                     file.errorString());
  const QByteArray content = file.readAll();
  const QJsonObject metadata = driveMetadata(name, !id);
  // A random boundary makes it practically impossible for the content to contain the separator.
  const QByteArray boundary =
      "mivo-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
  // Two parts in the order Drive expects, the metadata and then the bytes; the two dashes after
  // the last boundary close the body.
  QByteArray body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                    QJsonDocument(metadata).toJson(QJsonDocument::Compact) + "\r\n--" + boundary +
                    "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary +
                    "--\r\n";
  const QList<QPair<QString, QString>> query{{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                             {QStringLiteral("fields"), QStringLiteral("id")}};
  const QUrl target = id ? url(QStringLiteral("/upload/drive/v3/files/") + *id, query)
                         : url(QStringLiteral("/upload/drive/v3/files"), query);
  Request request{target, id ? "PATCH" : "POST", body, "multipart/related; boundary=" + boundary, {}};
  const QByteArray answer = co_await perform(
      std::move(request), QStringLiteral("upload ") + name + QStringLiteral(" to Google Drive"));
  // An answer without an id throws here, before either cache is changed.
  ids_.insert(name, decodedFileID(answer));
  sizes_.insert(name, size);
}

QCoro::Task<void> GoogleDriveBackupSink::uploadResumable(QString name, QString sourcePath,
                                                         std::optional<QString> id, qint64 size) {
  const QList<QPair<QString, QString>> query{{QStringLiteral("uploadType"), QStringLiteral("resumable")},
                                             {QStringLiteral("fields"), QStringLiteral("id")}};
  const QUrl start = id ? url(QStringLiteral("/upload/drive/v3/files/") + *id, query)
                        : url(QStringLiteral("/upload/drive/v3/files"), query);
  // This request carries only the metadata and announces the type and full size of the content.
  // Its answer names, in the Location header, the session address to which the chunks are sent.
  Request opening{start,
                  id ? "PATCH" : "POST",
                  QJsonDocument(driveMetadata(name, !id)).toJson(QJsonDocument::Compact),
                  "application/json; charset=UTF-8",
                  {{"X-Upload-Content-Type", "application/octet-stream"},
                   {"X-Upload-Content-Length", QByteArray::number(size)}}};
  const Answer session =
      co_await send(std::move(opening), QStringLiteral("start the Google Drive upload of ") + name);
  const QUrl location = QUrl::fromEncoded(session.location, QUrl::StrictMode);
  if (!succeeded(session.status) || session.location.isEmpty() || !location.isValid() ||
      location.isRelative())
    throw BackupSinkError::transport(QStringLiteral("Google Drive would not start an upload session for ") +
                                     name + QStringLiteral(" (HTTP ") + QString::number(session.status) +
                                     QStringLiteral(")."));
  // Opened only after the session exists; the file is then read one chunk at a time, so its size
  // does not weigh on memory.
  QFile file(sourcePath);
  if (!file.open(QIODevice::ReadOnly))
    throw BackupSinkError::transport(QStringLiteral("Could not read ") + name + QStringLiteral(": ") +
                                     file.errorString());
  const auto rejected = [&name](int status) {
    return BackupSinkError::transport(QStringLiteral("Google Drive rejected the upload of ") + name +
                                      QStringLiteral(" (HTTP ") + QString::number(status) +
                                      QStringLiteral(")."));
  };
  qint64 offset = 0;
  while (offset < size) {
    file.seek(offset);
    const QByteArray chunk = file.read(std::min(options_.resumableChunk, size - offset));
    // Both ends of the range are inclusive: size 10 in chunks of 4 gives 0-3/10, 4-7/10 and
    // 8-9/10. Drive wants every chunk but the last to be a multiple of 256 KiB, which
    // resumableChunk has to respect.
    const QByteArray range = "bytes " + QByteArray::number(offset) + "-" +
                             QByteArray::number(offset + chunk.size() - 1) + "/" + QByteArray::number(size);
    Request piece{location, "PUT", chunk, "application/octet-stream", {{"Content-Range", range}}};
    const Answer answer = co_await send(
        std::move(piece), QStringLiteral("upload ") + name + QStringLiteral(" to Google Drive"));
    if (answer.status == 308) {
      // "Range: bytes=0-N" says how much arrived; without it nothing did.
      const QByteArray received = answer.range.startsWith("bytes=0-") ? answer.range.mid(8) : QByteArray();
      bool ok = false;
      const qint64 last = received.toLongLong(&ok);
      // "bytes=0-3" means that four bytes arrived, so the next offset is 4. Drive may have kept
      // less than was sent, which is why the offset comes from its answer and the loop seeks each
      // time.
      offset = ok ? last + 1 : 0;
      continue;
    }
    if (!succeeded(answer.status)) throw rejected(answer.status);
    // A 2xx status means that Drive has the whole file, and only this last answer carries its id.
    ids_.insert(name, decodedFileID(answer.body));
    sizes_.insert(name, size);
    co_return;
  }
}

QCoro::Task<void> GoogleDriveBackupSink::download(QString name, QString destinationPath) {
  if (!isBackupSetName(name)) throw BackupSinkError::unsafeName(name);
  const auto id = co_await idOf(name);
  if (!id) throw BackupSinkError::notFound(name);
  // The body streams into a file beside the destination, moved into place once complete.
  const QString partial =
      destinationPath + QStringLiteral(".download-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Removes the partial file on every way out, exceptions included. After a successful rename
  // nothing is left under that name, and the call has no effect.
  const auto cleanUp = qScopeGuard([&partial] { QFile::remove(partial); });
  // At most the size the listing gave, and a set file's largest where it gave none.
  const auto listed = sizes_.constFind(name);
  Request request{
      url(QStringLiteral("/drive/v3/files/") + *id, {{QStringLiteral("alt"), QStringLiteral("media")}}),
      "GET",
      {},
      {},
      {},
      listed != sizes_.cend() ? *listed : static_cast<qint64>(mivo_base::answer_budget::kBackupSetFile)};
  // Uses send directly because the body goes to a file and leaves none to read an error message
  // from; the status is therefore judged here.
  const Answer answer = co_await send(
      std::move(request), QStringLiteral("download ") + name + QStringLiteral(" from Google Drive"), partial);
  if (answer.status == 404) throw BackupSinkError::notFound(name);
  if (!succeeded(answer.status))
    throw BackupSinkError::transport(QStringLiteral("Google Drive refused to send ") + name +
                                     QStringLiteral(" (HTTP ") + QString::number(answer.status) +
                                     QStringLiteral(")."));
  // QFile::rename does not overwrite, so an existing file has to go first. Up to this point a
  // failed download has left it untouched.
  if (QFile::exists(destinationPath) && !QFile::remove(destinationPath))
    throw BackupSinkError::transport(QStringLiteral("Could not replace ") + destinationPath);
  if (!QFile::rename(partial, destinationPath))
    throw BackupSinkError::transport(QStringLiteral("Could not write ") + destinationPath);
}

QCoro::Task<void> GoogleDriveBackupSink::remove(QString name) {
  if (!isBackupSetName(name)) throw BackupSinkError::unsafeName(name);
  const auto id = co_await idOf(name);
  // A name unknown to Drive is already absent, which the sink's contract does not treat as an
  // error.
  if (!id) co_return;
  Request request{url(QStringLiteral("/drive/v3/files/") + *id), "DELETE", {}, {}, {}};
  try {
    co_await perform(std::move(request),
                     QStringLiteral("remove ") + name + QStringLiteral(" from Google Drive"));
  } catch (const BackupSinkError& error) {
    if (error.kind() != BackupSinkError::Kind::notFound) throw;  // already gone counts as removed
  }
  // Also reached when Drive had already lost the file. Were the id kept, the next upload of this
  // name would try to update a file that is gone instead of creating one.
  ids_.remove(name);
  sizes_.remove(name);
}

}  // namespace mivo
