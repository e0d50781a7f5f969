/*
 * Loads remote images over HTTP, decodes them at the size asked and shares each result among the
 * callers waiting for it. image() answers from the memory cache if it can; otherwise it joins or
 * starts the run for its key in inflight_, and fetch() downloads, decodes on the pool and fills
 * the cache. The string from cacheKey() ties the cache and inflight_ together, so both must be
 * given the same one. Failures travel as values in Outcome and become exceptions again in each
 * caller. cache_ needs cacheMutex_, while inflight_ has no lock and stays on the GUI thread.
 */
#include "Data/MivoImageLoader.hpp"

#include "Data/BoundedReplyBody.hpp"
#include "Data/NetworkReplyPtr.hpp"
#include "Data/ReplyFinished.hpp"

#include <qcoro/qcoronetworkreply.h>
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <memory>

#include "Data/OffMain.hpp"
#include "Data/PinnedSelfHostSession.hpp"
#include "mivo_base/answer_budget.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

std::string describe(MivoImageLoaderError::Case c, int code) {
  switch (c) {
    case MivoImageLoaderError::Case::badStatus:
      return "The image answer has the status " + std::to_string(code) + ".";
    case MivoImageLoaderError::Case::undecodable:
      return "The image data could not be decoded.";
    case MivoImageLoaderError::Case::transport:
      return "The image could not be downloaded (network error " + std::to_string(code) + ").";
    case MivoImageLoaderError::Case::unsupportedURL:
      return "Only http and https images are loaded.";
    case MivoImageLoaderError::Case::tooLarge:
      // Shifting by 20 turns bytes into units of 1024 * 1024, so the text follows the limit if
      // that changes.
      return "The image is larger than " + std::to_string(mivo_base::answer_budget::kMediaObject >> 20) +
             " MB and was not loaded.";
  }
  return {};
}

// The size and mode lead, so no URL can pass for another size.
QString cacheKey(const QUrl& url, const QSize& bound, Qt::AspectRatioMode mode) {
  // A default QSize() is -1 by -1 and is filed as 0x0, so a request without a bound and one with
  // QSize(0, 0) share an entry. A bound of 400 by 0 with Qt::KeepAspectRatio gives the prefix
  // "400x0/1 ".
  const QSize asked = bound.isValid() ? bound : QSize(0, 0);
  return QStringLiteral("%1x%2/%3 ").arg(asked.width()).arg(asked.height()).arg(int(mode)) +
         url.toString(QUrl::FullyEncoded);
}

// Decodes `bytes` at the loader's size for `bound`; a null image when they are no image.
QImage decode(const QByteArray& bytes, QSize bound, Qt::AspectRatioMode mode) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size is read before any pixels are decoded. If the format cannot tell it, the size is
  // invalid, decodedSize() hands it back unchanged and the image is read unscaled.
  const QSize natural = reader.size();
  const QSize target = MivoImageLoader::decodedSize(natural, bound, mode);
  if (target != natural) reader.setScaledSize(target);
  return reader.read();
}

}  // namespace

MivoImageLoaderError::MivoImageLoaderError(Case c, int code)
    : case_(c), code_(code), text_(describe(c, code)) {}

MivoImageLoader::MivoImageLoader(const UserDefaults& defaults, QThreadPool& pool,
                                 const QString& diskCacheFolder, QObject* parent)
    : QObject(parent), defaults_(defaults), pool_(pool), cache_(kCountLimit, kCostLimit) {
  // Redirects are followed, but not from https to http. fetch() overrides this for pinned
  // requests.
  network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  if (!diskCacheFolder.isEmpty()) {
    QDir().mkpath(diskCacheFolder);
    // The folder holds downloaded responses, so only its owner may read, write or enter it.
    QFile::setPermissions(diskCacheFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto* disk = new QNetworkDiskCache(&network_);  // owned by the manager once set
    disk->setCacheDirectory(diskCacheFolder);
    disk->setMaximumCacheSize(kDiskCacheBytes);
    network_.setCache(disk);
  }
}

MivoImageLoader::~MivoImageLoader() {
  // Each abort finishes its reply at once, which resumes the download's coroutine while the
  // loader is still whole; the coroutine then ends with every caller of it, and nothing is left
  // suspended.
  for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>()) {
    if (!reply->isFinished()) reply->abort();
  }
}

bool MivoImageLoader::isLoadableURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QSize MivoImageLoader::decodedSize(const QSize& natural, const QSize& bound, Qt::AspectRatioMode mode) {
  // An invalid or empty natural size must leave here, since the scales below divide by its sides.
  if (natural.isEmpty() || (bound.width() <= 0 && bound.height() <= 0)) return natural;
  QSize target;
  if (bound.width() <= 0 || bound.height() <= 0) {
    // One side asked: the other follows its scale.
    const double scale = bound.width() > 0 ? double(bound.width()) / natural.width()
                                           : double(bound.height()) / natural.height();
    // For a 4000x3000 image, a bound of 400 by 0 gives the scale 0.1 and so 400x300.
    target = QSize(qRound(natural.width() * scale), qRound(natural.height() * scale));
  } else {
    target = natural.scaled(bound, mode);
  }
  // Clipping to the natural size prevents enlargement: a bound of 8000 by 0 on 4000x3000 gives
  // 8000x6000, then 4000x3000 again. The minimum of 1 keeps thin images alive: 10000x1 at width
  // 100 rounds to 100x0 and becomes 100x1.
  target = target.boundedTo(natural).expandedTo(QSize(1, 1));
  return target;
}

std::optional<QImage> MivoImageLoader::cachedImage(const QUrl& url, const QSize& bound,
                                                   Qt::AspectRatioMode mode) const {
  const mivo_base::MutexLock lock(cacheMutex_);
  return cache_.find(cacheKey(url, bound, mode));
}

void MivoImageLoader::clearCaches() {
  {
    mivo_base::MutexLock lock(cacheMutex_);
    cache_.clear();
  }
  // Runs after the lock is released, so threads in cachedImage() need not wait for files to be
  // deleted. There is no disk cache when the constructor got an empty folder.
  if (QAbstractNetworkCache* disk = network_.cache()) disk->clear();
}

qint64 MivoImageLoader::cachedBytes() const {
  const mivo_base::MutexLock lock(cacheMutex_);
  return cache_.totalCost();
}

// The parameters are taken by value because the coroutine's frame must own them across its
// suspensions; references could dangle once the caller moves on.
QCoro::Task<QImage> MivoImageLoader::image(QUrl url, QSize bound, Qt::AspectRatioMode mode,
                                           OutsideWaits::Ref callerWaits) {
  if (!isLoadableURL(url)) throw MivoImageLoaderError(MivoImageLoaderError::Case::unsupportedURL);
  if (auto cached = cachedImage(url, bound, mode)) co_return *cached;
  const QString key = cacheKey(url, bound, mode);
  std::shared_ptr<SharedRun<Outcome>> running = inflight_.value(key);
  if (!running) {
    running = SharedRun<Outcome>::start(
        [this, url, bound, mode, key](const std::shared_ptr<SharedRun<Outcome>>&) -> QCoro::Task<Outcome> {
          Outcome outcome = co_await fetch(url, bound, mode, key);
          // Removed on success and failure alike, so a failed load is not remembered and the next
          // request for the key tries again.
          inflight_.remove(key);
          co_return outcome;
        });
    // A run may end inside start(), and its removal of the key has then already happened.
    // Inserting it now would leave a finished run in the map for good, and later callers would get
    // its old outcome, even a failure.
    if (!running->isDone()) inflight_.insert(key, running);
  }
  const Outcome outcome = co_await running->wait(std::move(callerWaits));
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return outcome.image;
}

// Catches every exception of the download into the Outcome, so one failure can be rethrown to all
// callers of the run.
QCoro::Task<MivoImageLoader::Outcome> MivoImageLoader::fetch(QUrl url, QSize bound, Qt::AspectRatioMode mode,
                                                             QString key) {
  Outcome outcome;
  try {
    ++downloadsStarted_;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    const bool pinned = preparePinnedRequest(request, defaults_);
    if (pinned)
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // From here to the co_await nothing returns to the event loop, so the guard and the body
    // collector are attached before the reply can deliver data.
    NetworkReplyPtr reply(network_.get(request));
    QNetworkReply* raw = reply.get();
    if (pinned) guardPinnedReply(raw, defaults_);
    BoundedReplyBody body(*raw, static_cast<qint64>(mivo_base::answer_budget::kMediaObject));
    co_await replyFinished(raw);
    // Asked first, so an oversized body is reported as tooLarge whatever status or network error
    // the reply carries as well.
    if (body.tooLarge()) throw MivoImageLoaderError(MivoImageLoaderError::Case::tooLarge);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked before error(), because Qt also reports HTTP failures there: a 404 would otherwise
    // surface as a transport error. A pinned request does not follow redirects, so a 302 ends here
    // as badStatus. Without any HTTP answer the status is invalid and the transport check decides.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
      throw MivoImageLoaderError(MivoImageLoaderError::Case::badStatus, status.toInt());
    if (raw->error() != QNetworkReply::NoError)
      throw MivoImageLoaderError(MivoImageLoaderError::Case::transport, static_cast<int>(raw->error()));
    const QByteArray bytes = body.take();
    // Captures copies, so the worker thread holds no reference into this coroutine's frame; the
    // bytes themselves are implicitly shared, not duplicated.
    auto decoding = [bytes, bound, mode] { return decode(bytes, bound, mode); };
    QImage image = co_await offMain(pool_, std::move(decoding));
    if (image.isNull()) throw MivoImageLoaderError(MivoImageLoaderError::Case::undecodable);
    {
      const mivo_base::MutexLock lock(cacheMutex_);
      // The cost is the decoded size, not the download's: 400x300 at 4 bytes a pixel costs 480,000
      // bytes. 400 such images stay below kCostLimit, so the entry limit takes effect first.
      cache_.insert(key, image, image.sizeInBytes());
    }
    outcome.image = std::move(image);
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

}  // namespace mivo
