/*
 * Downloads to a file hop by hop: each turn of the loop vets the URL, checks the host's address,
 * connects to that address, and then either keeps the body or takes the redirect target as the
 * next URL. Two handlers share the loop's locals with the code after the wait: metaDataChanged
 * judges the head, and readyRead writes the body as it comes. Their flags and byte count are
 * judged together once the reply has finished.
 */
#include "Ingest/MediaFetch.hpp"

#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

#include "Data/BoundedReplyBody.hpp"
#include "Data/NetworkReplyPtr.hpp"
#include "Ingest/EvidenceText.hpp"

namespace mivo {

namespace {

// The handlers are cut off first because they refer to locals of the fetch loop. Deletion is
// deferred because the coroutine may be resumed from inside the reply's own finished signal.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    if (!reply) return;
    reply->disconnect();
    reply->deleteLater();
  }
};

}  // namespace

// Looks at the URL only; the addresses behind the host are checked hop by hop in fetchMediaToFile.
bool isPublicHttpsURL(const QUrl& url) {
  return url.isValid() && url.scheme().toLower() == u"https" && evidence::publicHost(url.host()).has_value();
}

MediaFetchPolicy defaultMediaFetchPolicy() {
  MediaFetchPolicy policy;
  policy.allowed = isPublicHttpsURL;
  return policy;
}

QCoro::Task<std::optional<qint64>> fetchMediaToFile(QNetworkAccessManager& network, QUrl url, QString path,
                                                    MediaFetchPolicy policy) {
  // A policy that leaves these empty is still checked, and the resolver made here is bound to the
  // same waits as the read.
  if (!policy.allowed) policy.allowed = isPublicHttpsURL;
  if (!policy.resolve) policy.resolve = CheckedWebFetch::systemResolver(policy.waits);
  // The limit counts redirects, not requests: 5 allows six requests, and a redirect from the sixth
  // leaves the loop with none.
  for (int hop = 0; hop <= policy.maxRedirects; ++hop) {
    if (!policy.allowed(url)) co_return std::nullopt;
    std::optional<QHostAddress> address;
    // A refused lookup is not retried: the address stays empty and the fetch ends just below.
    try {
      address = co_await CheckedWebFetch::checkedAddress(url, policy.resolve, policy.addressAllowed);
    } catch (const CheckedWebFetchError&) {
    }
    if (!address) co_return std::nullopt;
    QNetworkRequest request = CheckedWebFetch::pinnedRequest(url, *address);
    // Were Qt to follow redirects itself, the target would skip the URL and address checks at the
    // top of the loop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(policy.timeoutMs);
    // Ended by the reply's end or the owner's; declared before the reply, whose abort may still say it
    // finished.
    EndableWait finished;
    const OutsideWaits::Held held = policy.waits.hold(finished);
    // Context of the finished connection: declared after the wait, it is destroyed before it and
    // takes the connection along.
    QObject delivery;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network.get(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, &delivery, [&finished] { finished.end(); });
    // Bounds what Qt holds unread, so a large body does not pile up in memory.
    reply->setReadBufferSize(BoundedReplyBody::kReadBufferBytes);
    auto file = std::make_shared<QFile>(path);
    bool opened = false;
    bool overflow = false;
    qint64 written = 0;
    bool writeFailed = false;
    // Turns null if the reply is destroyed from outside during the wait, which the unique_ptr
    // cannot notice.
    QPointer<QNetworkReply> guard(reply.get());
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, guard] {
      if (!guard) return;
      const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status != 200) return;  // read nothing of redirects and failures
      if (overflow || writeFailed) return;
      // Tested before reading, so the file never grows past the cap: with a cap of 100 and 90
      // written, 10 waiting bytes are still taken and 11 end the fetch.
      if (written + guard->bytesAvailable() > policy.maxBytes) {
        overflow = true;
        abortUnlessFailed(*guard);
        return;
      }
      const QByteArray chunk = guard->readAll();
      // Opened only when a 200 answer delivers data, so a redirect or a failure status does not
      // truncate a file already at the path.
      if (!opened) {
        opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!opened) {
          writeFailed = true;
          guard->abort();
          return;
        }
      }
      if (file->write(chunk) != chunk.size()) {
        writeFailed = true;
        guard->abort();
        return;
      }
      written += chunk.size();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, guard] {
      if (!guard) return;
      // The body of a redirect or a failure is never wanted: its head says all.
      if (guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        abortUnlessFailed(*guard);
        return;
      }
      // A missing length reads as 0 and passes; the running count in readyRead then enforces the
      // cap.
      const qint64 declared = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      if (declared > policy.maxBytes) {
        overflow = true;
        abortUnlessFailed(*guard);
      }
    });
    if (!reply->isFinished()) co_await finished;
    // The unique_ptr still holds the old pointer here, and it is released so that the deleter does
    // not run on it.
    if (!guard) {
      // Its network manager was destroyed, and the reply with it.
      // NOLINTNEXTLINE(bugprone-unused-return-value)
      (void)reply.release();
      co_return std::nullopt;
    }
    if (!reply->isFinished()) {
      // The owner ended the read.
      reply->abort();
      if (opened) {
        file->close();
        QFile::remove(path);
      }
      co_return std::nullopt;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200 && !overflow && !writeFailed && reply->error() == QNetworkReply::NoError) {
      // Takes what was still buffered when the reply finished; for a small body this can be the
      // whole of it, hence the second place that opens the file.
      const QByteArray rest = reply->readAll();
      if (written + rest.size() > policy.maxBytes) {
        overflow = true;
      } else if (!rest.isEmpty()) {
        if (!opened) opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!opened || file->write(rest) != rest.size()) writeFailed = true;
        written += rest.size();
      }
    }
    const bool ok =
        status == 200 && !overflow && !writeFailed && reply->error() == QNetworkReply::NoError && written > 0;
    if (opened) file->close();
    if (ok && file->error() == QFileDevice::NoError) co_return written;
    if (opened) QFile::remove(path);
    // 304 belongs to caching and names no other place to go, so it fails like other statuses.
    if (status >= 300 && status < 400 && status != 304) {
      QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
      if (!target.isValid() && reply->hasRawHeader("Location"))
        target = QUrl::fromEncoded(reply->rawHeader("Location"));
      if (!target.isValid()) co_return std::nullopt;
      // A relative target such as /b.jpg keeps the present scheme and host, and the result passes
      // the same checks on the next turn.
      url = url.resolved(target);
      continue;
    }
    co_return std::nullopt;
  }
  co_return std::nullopt;
}

}  // namespace mivo
