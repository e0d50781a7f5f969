#include "Data/MivoImageLoader.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <QDir>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPromise>
#include <memory>

#include "Data/OffMain.hpp"
#include "Data/PinnedSelfHostSession.hpp"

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
  }
  return {};
}

struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    if (reply) reply->deleteLater();
  }
};

QString cacheKey(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

}  // namespace

MivoImageLoaderError::MivoImageLoaderError(Case c, int code)
    : case_(c), code_(code), text_(describe(c, code)) {}

MivoImageLoader::MivoImageLoader(const UserDefaults& defaults, QThreadPool& pool,
                                 const QString& diskCacheFolder, QObject* parent)
    : QObject(parent), defaults_(defaults), pool_(pool), cache_(kCountLimit, kCostLimit) {
  network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  if (!diskCacheFolder.isEmpty()) {
    QDir().mkpath(diskCacheFolder);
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
  // loader is still whole; the coroutine then ends, and nothing is left suspended.
  for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>()) {
    if (!reply->isFinished()) reply->abort();
  }
}

bool MivoImageLoader::isLoadableURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

std::optional<QImage> MivoImageLoader::cachedImage(const QUrl& url) const {
  const std::lock_guard lock(cacheMutex_);
  return cache_.find(cacheKey(url));
}

QCoro::Task<QImage> MivoImageLoader::image(QUrl url) {
  if (!isLoadableURL(url)) throw MivoImageLoaderError(MivoImageLoaderError::Case::unsupportedURL);
  if (auto cached = cachedImage(url)) co_return *cached;
  const QString key = cacheKey(url);
  QFuture<Outcome> future;
  if (const auto running = inflight_.find(key); running != inflight_.end()) {
    future = *running;
    co_await future;
  } else {
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    future = promise->future();
    inflight_.insert(key, future);
    Outcome outcome = co_await fetch(url);
    inflight_.remove(key);
    promise->addResult(std::move(outcome));
    promise->finish();
  }
  const Outcome outcome = future.result();
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return outcome.image;
}

QCoro::Task<MivoImageLoader::Outcome> MivoImageLoader::fetch(QUrl url) {
  Outcome outcome;
  try {
    ++downloadsStarted_;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    const bool pinned = preparePinnedRequest(request, defaults_);
    if (pinned)
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network_.get(request));
    QNetworkReply* raw = reply.get();
    if (pinned) guardPinnedReply(raw, defaults_);
    co_await raw;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
      throw MivoImageLoaderError(MivoImageLoaderError::Case::badStatus, status.toInt());
    if (raw->error() != QNetworkReply::NoError)
      throw MivoImageLoaderError(MivoImageLoaderError::Case::transport, static_cast<int>(raw->error()));
    const QByteArray bytes = raw->readAll();
    auto decode = [bytes] { return QImage::fromData(bytes); };
    QImage image = co_await offMain(pool_, std::move(decode));
    if (image.isNull()) throw MivoImageLoaderError(MivoImageLoaderError::Case::undecodable);
    {
      const std::lock_guard lock(cacheMutex_);
      cache_.insert(cacheKey(url), image, bytes.size());
    }
    outcome.image = std::move(image);
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

}  // namespace mivo
