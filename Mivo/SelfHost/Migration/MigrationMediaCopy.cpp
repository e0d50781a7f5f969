// The media family: every media object the source's saves name moves to the destination, at
// most three transfers at a time, each streamed through a temporary file; the media map records
// the destination's id of each copy.
#include <QUuid>
#include <deque>

#include "Data/ServiceError.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationDocuments.hpp"
#include "SelfHost/Migration/MigrationTransferQueue.hpp"

namespace mivo {

namespace {

// Turns the outcome of one transfer into a plain value, so that copyMediaPage can handle results
// in the order they finish. A cancel and a failure stay apart because the first ends the pass and
// the second is only recorded.
QCoro::Task<MediaTransferResult> settle(QString id, QCoro::Task<QString> transfer) {
  MediaTransferResult result;
  result.sourceID = id;
  try {
    result.destinationID = co_await std::move(transfer);
  } catch (const MigrationCancelled&) {
    result.cancelled = true;
  } catch (const std::exception& error) {
    result.failure = migrationErrorDescription(error);
  }
  co_return result;
}

}  // namespace

QCoro::Task<bool> LibraryMigrator::copyMedia(MigrationHTTPClient& source, MigrationHTTPClient& destination) {
  // Shared by all pages of this walk, so a medium named by several saves is handled once. The page
  // callback holds it by reference, which works because the walk is awaited before this method
  // returns.
  std::set<QString> seen;
  auto pending = forEachPage(
      source, QStringLiteral("bookmarks"), QStringLiteral("data"), QStringLiteral("media:bookmarks"),
      [this, &seen, &source, &destination](QJsonArray page) {
        return copyMediaPage(std::move(page), seen, source, destination);
      },
      MigrationFamily::media);
  const Walk walk = co_await std::move(pending);
  co_return walk.complete;
}

QCoro::Task<void> LibraryMigrator::copyMediaPage(QJsonArray page, std::set<QString>& seen,
                                                 MigrationHTTPClient& source,
                                                 MigrationHTTPClient& destination) {
  constexpr auto family = MigrationFamily::media;
  std::vector<std::pair<QString, std::optional<QString>>> work;
  for (const auto& value : page) {
    const QJsonObject save = value.toObject();
    for (const QString& id : mediaIDs(save)) {
      // insert() reports false for an id met before, on this page or an earlier one.
      if (!seen.insert(id).second) continue;
      // A medium copied by an earlier run is there already: no request.
      if (checkpoint_.mediaMap.contains(id)) {
        markSkipped(family);
        continue;
      }
      // The type comes from the first save that names the medium; without one, launch falls back
      // to application/octet-stream.
      work.emplace_back(id, mediaMimeType(id, save));
    }
  }
  if (work.empty()) co_return;

  MigrationTransferQueue queue;
  bool cancelled = false;
  std::size_t next = 0;
  std::size_t running = 0;
  // At least one transfer must be allowed: with a limit of 0 nothing would start, running would
  // stay 0 and the page would end uncopied.
  const std::size_t limit = static_cast<std::size_t>(std::max(1, env_.maxConcurrentTransfers));
  auto launch = [&] {
    // These references point into work, which must not grow once transfers are being launched.
    const auto& [id, mime] = work[next++];
    ++running;
    QCoro::Task<QString> transfer = transferMediaObject(
        id, mime.value_or(QStringLiteral("application/octet-stream")), source, destination);
    // The transfer goes on by itself and its result lands in the queue; the queue is also the
    // context object of the connection.
    QCoro::connect(settle(id, std::move(transfer)), &queue,
                   [&queue](const MediaTransferResult& result) { queue.push(result); });
  };
  while (next < work.size() && running < limit) launch();
  // Each result taken frees a place for the next medium. With 5 media and a limit of 3, three
  // start at once, the first two results start the fourth and fifth, and the last three only bring
  // running down to 0.
  while (running > 0) {
    // Waits only when nothing is queued; results that came in meanwhile are taken in one go.
    if (queue.empty()) co_await queue.arrival();
    while (!queue.empty()) {
      const MediaTransferResult result = queue.take();
      --running;
      if (result.destinationID) {
        // The later passes rewrite media references through this map, so the entry is made only
        // for a finished copy.
        checkpoint_.mediaMap[result.sourceID] = *result.destinationID;
        markDone(family);
      } else if (result.cancelled) {
        // Only noted here. The throw comes after running has reached 0, since transfers still
        // under way report to the local queue.
        cancelled = true;
      } else {
        recordError(family, result.sourceID, ServiceError(result.failure));
        // A failed medium still counts towards progress, but gets no entry in the map.
        markDone(family);
      }
      setCurrentItem(result.sourceID);
      copyProgressIntoCheckpoint();
      saveCheckpoint();
      if (next < work.size()) launch();
    }
  }
  // A transfer cut off by the cancel is not a failure: the page is read again by the next run.
  if (cancelled) throw MigrationCancelled();
}

// Moves one medium in five steps: ask the source for a read URL, download, ask the destination for
// an upload URL, upload, finalize. A failure at any step throws, so the new id is returned only
// after finalize has succeeded.
QCoro::Task<QString> LibraryMigrator::transferMediaObject(QString id, QString mimeType,
                                                          MigrationHTTPClient& source,
                                                          MigrationHTTPClient& destination) {
  auto readURLAsked =
      source.get(MigrationHTTPClient::pathOf(QStringLiteral("media"), id, QStringLiteral("read-url")), {});
  const QJsonObject readReply = co_await std::move(readURLAsked);
  const QJsonObject data = readReply.value(QStringLiteral("data")).toObject();
  QString readURL = stringMember(data, "url");
  // "url" wins when it is a string; otherwise "readUrl" is tried.
  if (!data.value(QStringLiteral("url")).isString()) readURL = stringMember(data, "readUrl");
  const QUrl url(readURL, QUrl::StrictMode);
  // A relative URL such as "/x" is valid to QUrl, so the scheme is tested as well.
  if (readURL.isEmpty() || !url.isValid() || url.scheme().isEmpty())
    throw MigrationHTTPError::decoding(QStringLiteral("media/read-url reply had no url"));
  auto pending3 = source.download(url);
  auto file = co_await std::move(pending3);
  // The size announced to the destination is that of the bytes actually downloaded.
  const qint64 size = file->size();

  QJsonObject uploadBody;
  uploadBody.insert(QStringLiteral("role"), QStringLiteral("primary"));
  uploadBody.insert(QStringLiteral("mimeType"), mimeType);
  uploadBody.insert(QStringLiteral("sizeBytes"), size);
  uploadBody.insert(QStringLiteral("visibility"), QStringLiteral("private"));
  uploadBody.insert(QStringLiteral("clientRequestId"), QUuid::createUuid().toString(QUuid::WithoutBraces));
  // The idempotency key is built from the source id and is the same on every attempt, while
  // clientRequestId is new each time.
  auto pending4 =
      destination.post(QStringLiteral("media/upload-url"), uploadBody, QStringLiteral("migrate-media-") + id);
  const QJsonObject uploadReply = co_await std::move(pending4);
  const QJsonObject upload = uploadReply.value(QStringLiteral("data")).toObject();
  const auto objectID = upload.value(QStringLiteral("mediaObjectId"));
  const auto uploadURLValue = upload.value(QStringLiteral("uploadUrl"));
  const QUrl uploadURL(uploadURLValue.toString(), QUrl::StrictMode);
  // Both members are checked before any bytes are sent, as finalize needs the id and the upload
  // needs the URL.
  if (!objectID.isString() || !uploadURLValue.isString() || !uploadURL.isValid() ||
      uploadURL.scheme().isEmpty())
    throw MigrationHTTPError::decoding(QStringLiteral("media/upload-url reply malformed"));
  auto pending5 = destination.upload(*file, uploadURL, mimeType);
  co_await std::move(pending5);
  QJsonObject finalizeBody;
  finalizeBody.insert(QStringLiteral("mediaObjectId"), objectID.toString());
  finalizeBody.insert(QStringLiteral("slot"), QStringLiteral("primary"));
  finalizeBody.insert(QStringLiteral("clientRequestId"), QUuid::createUuid().toString(QUuid::WithoutBraces));
  auto pending6 = destination.post(QStringLiteral("media/finalize"), finalizeBody, std::nullopt);
  co_await std::move(pending6);
  co_return objectID.toString();
}

}  // namespace mivo
