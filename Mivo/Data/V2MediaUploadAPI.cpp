/*
 * Uploads media in three steps: it asks the backend for an upload slot, sends the bytes by PUT to
 * the slot's URL, then finalizes the media object and returns its id. Files and in-memory bytes
 * are both wrapped in a Source and take the same path through uploadFrom and put. A failure in any
 * step throws and stops the ones after it. createMediaBookmark takes a media id and makes the
 * bookmark for it as a separate call. The small structs at the top encode the request bodies and
 * decode the answers, which carry their content under "data".
 */
#include "Data/V2MediaUploadAPI.hpp"

#include "Data/BoundedReplyBody.hpp"

#include "Data/NetworkReplyPtr.hpp"
#include "Data/ReplyFinished.hpp"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>
#include <memory>
#include <nlohmann/json.hpp>

#include "Data/BackendMode.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/PinnedSelfHostSession.hpp"
#include "Data/V2SaveFields.hpp"

namespace mivo {

namespace {

using nlohmann::json;

std::string utf8(const QString& text) { return text.toStdString(); }

QString newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The "data" member of a media answer, of any value; throws when it is absent.
json envelopeData(const QByteArray& body) {
  const json root = coding::parseJSON(body);
  (void)coding::ObjectReader(root, {});  // throws unless the answer is an object
  const auto it = root.find("data");
  if (it == root.end()) coding::keyNotFound({}, "data");
  // Returned as a copy, because root ends with this function. A null value passes here; readers
  // that need members check it themselves.
  return *it;
}

// The starting path for readers of the inner object, so their errors name the place below "data".
const coding::CodingPath& dataPath() {
  static const coding::CodingPath path{coding::CodingKey::key("data")};
  return path;
}

// The declared size comes from the same Source that put later sends. Visibility is fixed to
// private for every upload.
struct CreateUploadURLRequest {
  QString role, mimeType, clientRequestId;
  qint64 sizeBytes = 0;
  QByteArray encode() const {
    const json body = {{"role", utf8(role)},
                       {"mimeType", utf8(mimeType)},
                       {"sizeBytes", sizeBytes},
                       {"visibility", "private"},
                       {"clientRequestId", utf8(clientRequestId)}};
    return QByteArray::fromStdString(body.dump());
  }
};

// Holds the slot: where to send the bytes and the id to finalize. Decoding checks only that the
// URL is well formed; put decides whether it may be used.
struct UploadURL {
  QString mediaObjectId;
  QUrl uploadURL;
  static UploadURL decodeV2(const QByteArray& body) {
    const json data = envelopeData(body);
    const coding::ObjectReader reader(data, dataPath());
    UploadURL answer{reader.requiredText("mediaObjectId"), {}};
    const QString url = reader.requiredText("uploadUrl");
    answer.uploadURL = QUrl(url, QUrl::StrictMode);
    if (!answer.uploadURL.isValid() || url.isEmpty())
      coding::dataCorrupted(reader.pathTo("uploadUrl"), QStringLiteral("Invalid URL"));
    return answer;
  }
};

struct FinalizeUploadRequest {
  QString mediaObjectId, slot, clientRequestId;
  std::optional<qint64> durationMs;
  QByteArray encode() const {
    json body = {{"mediaObjectId", utf8(mediaObjectId)},
                 {"slot", utf8(slot)},
                 {"clientRequestId", utf8(clientRequestId)}};
    // The inner braces make an object, so 1500 gives {"durationMs": 1500}. Without a duration the
    // "clientMetadata" key is left out instead of being sent as null.
    if (durationMs) body["clientMetadata"] = {{"durationMs", *durationMs}};
    return QByteArray::fromStdString(body.dump());
  }
};

struct FinalizedMedia {
  QString mediaObjectId;
  static FinalizedMedia decodeV2(const QByteArray& body) {
    const json data = envelopeData(body);
    return {coding::ObjectReader(data, dataPath()).requiredText("mediaObjectId")};
  }
};

// Nothing in the answer is needed, yet it must still be an object with a "data" member, or the
// deletion counts as failed.
struct DeletedMedia {
  static DeletedMedia decodeV2(const QByteArray& body) {
    (void)envelopeData(body);
    return {};
  }
};

// Maps the descriptor to the common save fields. Two texts are used twice: the title is also the
// caption, and the preview text is also the searchable text.
struct CreateMediaBookmarkRequest {
  V2MediaUploadAPI::BookmarkDescriptor descriptor;
  QString clientRequestId, primaryMediaId;
  QByteArray encode() const {
    V2SaveFields fields;
    fields.sourcePlatform = descriptor.sourcePlatform;
    fields.displayTitle = descriptor.title;
    fields.category = descriptor.category;
    fields.type = descriptor.type;
    fields.mediaKind = descriptor.mediaKind;
    fields.contentTypeIcon = descriptor.contentTypeIcon;
    fields.isTextOnly = false;
    fields.clientRequestId = clientRequestId;
    fields.mediaIntent = QStringLiteral("upload");
    fields.primaryMediaId = primaryMediaId;
    fields.previewText = descriptor.previewText;
    // The details are optional, so emplace must create them before the reference can be filled.
    V2SaveFields::Details& details = fields.details.emplace();
    details.searchableText = descriptor.previewText;
    details.caption = descriptor.title;
    return QByteArray::fromStdString(fields.encode().dump());
  }
};

}  // namespace

// What an upload sends: a file streamed from disk, or bytes already in memory.
struct V2MediaUploadAPI::Source {
  // When set, this decides the source and data is ignored.
  std::optional<QString> filePath;
  QByteArray data;

  // Throws V2MediaUploadError when the file cannot be opened.
  std::unique_ptr<QIODevice> open() const {
    std::unique_ptr<QIODevice> device;
    if (filePath) {
      device = std::make_unique<QFile>(*filePath);
    } else {
      device = std::make_unique<QBuffer>();
      // The bytes must be set while the buffer is still closed; QBuffer does not accept setData
      // once open.
      static_cast<QBuffer*>(device.get())->setData(data);
    }
    if (!device->open(QIODevice::ReadOnly)) throw V2MediaUploadError();
    return device;
  }
  // For a file this reads the disk on each call, and it throws for a directory, a missing file or
  // one that cannot be read.
  qint64 size() const {
    if (!filePath) return data.size();
    const QFileInfo info(*filePath);
    if (!info.isFile() || !info.isReadable()) throw V2MediaUploadError();
    return info.size();
  }
};

// Two separate ids, one for the slot request and one for the finalize request, so the two are not
// taken for the same request.
V2MediaUploadAPI::RequestIds V2MediaUploadAPI::RequestIds::fresh() {
  return {newRequestId(), newRequestId()};
}

// These are the names the backend receives, as "role" and again as "slot". They do not all follow
// the enumerators: voice becomes "voice_note".
QString V2MediaUploadAPI::rawValue(Role role) {
  switch (role) {
    case Role::primary:
      return QStringLiteral("primary");
    case Role::file:
      return QStringLiteral("file");
    case Role::voice:
      return QStringLiteral("voice_note");
    case Role::dayDump:
      return QStringLiteral("day_dump");
    case Role::thumbnail:
      return QStringLiteral("thumbnail");
    case Role::video:
      return QStringLiteral("video");
  }
  return {};
}

// Searches through rawValue, so each name is written in one place. A new role must also join this
// list, or its name will not be recognised. Unknown text gives none.
std::optional<V2MediaUploadAPI::Role> V2MediaUploadAPI::roleFromRawValue(const QString& raw) {
  for (Role role : {Role::primary, Role::file, Role::voice, Role::dayDump, Role::thumbnail, Role::video}) {
    if (rawValue(role) == raw) return role;
  }
  return std::nullopt;
}

bool V2MediaUploadAPI::isAllowedUploadURL(const QUrl& url) const {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const UserDefaults& defaults = client_.context().defaults;
  // The self-host server itself (plain http only on loopback).
  if (isSelfHostedBackend(defaults) && isAllowedAPIURL(url, defaults)) return true;
  // Elsewhere any host is accepted as long as the scheme is https, since the slot may lie on a
  // different host from the API.
  return url.scheme() == QLatin1String("https");
}

// Limits the whole transfer, where the idle timeout alone would let a slow trickle run on. The
// time grows with the size: ten times kMinimumBytesPerSecond adds 10 seconds to the idle timeout.
// A negative size counts as zero.
qint64 V2MediaUploadAPI::transferDeadlineSeconds(qint64 size) {
  return kPutIdleTimeoutSeconds + std::max<qint64>(0, size) / kMinimumBytesPerSecond;
}

QCoro::Task<QString> V2MediaUploadAPI::uploadFile(QString filePath, QString contentType, Role role,
                                                  std::optional<qint64> durationMs,
                                                  std::optional<RequestIds> ids) {
  Source source{filePath, {}};
  co_return co_await uploadFrom(std::move(source), std::move(contentType), role, durationMs, std::move(ids));
}

QCoro::Task<QString> V2MediaUploadAPI::upload(QByteArray data, QString contentType, Role role,
                                              std::optional<qint64> durationMs,
                                              std::optional<RequestIds> ids) {
  Source source{std::nullopt, std::move(data)};
  co_return co_await uploadFrom(std::move(source), std::move(contentType), role, durationMs, std::move(ids));
}

QCoro::Task<QString> V2MediaUploadAPI::uploadFrom(Source source, QString contentType, Role role,
                                                  std::optional<qint64> durationMs,
                                                  std::optional<RequestIds> ids) {
  // A caller that repeats an upload can pass the ids of the first try, so both requests go out
  // under the same ids again.
  const RequestIds requestIds = ids.value_or(RequestIds::fresh());
  // The size is read before anything is sent, so an unreadable file throws without a slot having
  // been requested.
  CreateUploadURLRequest slotRequest{rawValue(role), contentType, requestIds.uploadSlot, source.size()};
  const UploadURL slot = co_await client_.post<UploadURL>(QStringLiteral("media/upload-url"),
                                                          std::move(slotRequest), requestIds.uploadSlot);
  // Must complete before finalize is sent, because finalize tells the backend that the bytes are
  // in place.
  co_await put(std::move(source), slot.uploadURL, contentType);
  FinalizeUploadRequest finalize{slot.mediaObjectId, rawValue(role), requestIds.finalize, durationMs};
  const FinalizedMedia finalized = co_await client_.post<FinalizedMedia>(
      QStringLiteral("media/finalize"), std::move(finalize), requestIds.finalize);
  co_return finalized.mediaObjectId;
}

QCoro::Task<void> V2MediaUploadAPI::putFile(QString filePath, QUrl uploadURL, QString contentType) {
  Source source{filePath, {}};
  co_await put(std::move(source), std::move(uploadURL), std::move(contentType));
}

QCoro::Task<void> V2MediaUploadAPI::putBytes(QByteArray data, QUrl uploadURL, QString contentType) {
  Source source{std::nullopt, std::move(data)};
  co_await put(std::move(source), std::move(uploadURL), std::move(contentType));
}

// Sends one PUT and returns on a 2xx status; every other outcome throws. The URL is checked first,
// before the source is opened or any byte leaves.
QCoro::Task<void> V2MediaUploadAPI::put(Source source, QUrl uploadURL, QString contentType) {
  if (!isAllowedUploadURL(uploadURL)) throw V2MediaUploadError();
  const qint64 size = source.size();
  // Declared before the reply so that it is destroyed after it: the network layer reads from this
  // device while the request runs and does not own it.
  std::unique_ptr<QIODevice> body = source.open();
  QNetworkRequest request(uploadURL);
  request.setRawHeader("Content-Type", contentType.toUtf8());
  request.setRawHeader("Content-Length", QByteArray::number(size));
  // Qt takes milliseconds here and aborts when no bytes move for that long.
  request.setTransferTimeout(kPutIdleTimeoutSeconds * 1000);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  const UserDefaults& defaults = client_.context().defaults;
  // Pinning has two halves: the request is prepared before it is sent, and the reply is guarded
  // right after, before control returns to the event loop.
  const bool pinned = preparePinnedRequest(request, defaults);
  NetworkReplyPtr reply(client_.network().sendCustomRequest(request, "PUT", body.get()));
  QNetworkReply* raw = reply.get();
  if (pinned) guardPinnedReply(raw, defaults);
  // The reply is the timer's context object, so destroying it cancels the abort and the lambda
  // cannot run on a dead pointer.
  QTimer::singleShot(std::chrono::seconds(transferDeadlineSeconds(size)), raw, [raw] { raw->abort(); });
  BoundedReplyBody answer(*raw, static_cast<qint64>(mivo_base::answer_budget::kAcknowledgement));
  co_await replyFinished(raw);
  // Asked before the status, so an oversized answer is reported as such whatever status came with
  // it.
  if (answer.tooLarge())
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::responseTooLarge, client_.server());
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means that no HTTP answer arrived, for instance when the deadline aborted the
  // request first. A network error then becomes a transport error.
  if (!status.isValid()) {
    if (raw->error() != QNetworkReply::NoError)
      throw V2ProductionAPIError::transport(static_cast<int>(raw->error()), client_.server());
    throw V2MediaUploadError();
  }
  if (status.toInt() < 200 || status.toInt() > 299) throw V2MediaUploadError();
}

QCoro::Task<V2CreateBookmarkResponseDTO> V2MediaUploadAPI::createMediaBookmark(
    BookmarkDescriptor descriptor, QString primaryMediaId, std::optional<QString> clientRequestId) {
  // One id goes into both the body and the post call. Passing the same clientRequestId again
  // repeats the request under that id; without one, each call gets a new id.
  const QString key = clientRequestId.value_or(newRequestId());
  CreateMediaBookmarkRequest body{std::move(descriptor), key, std::move(primaryMediaId)};
  co_return co_await client_.post<V2CreateBookmarkResponseDTO>(QStringLiteral("bookmarks"), std::move(body),
                                                               key);
}

// Completes without a value; a failed request or an answer without "data" reaches the caller as an
// exception.
QCoro::Task<void> V2MediaUploadAPI::deleteMedia(QString mediaObjectId) {
  (void)co_await client_.del<DeletedMedia>(
      V2ProductionAPIClient::pathOf(QStringLiteral("media"), mediaObjectId));
}

}  // namespace mivo
