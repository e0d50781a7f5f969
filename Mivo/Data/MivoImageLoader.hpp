// MivoImageLoader: the application's loader of remote images. An image is decoded at the size
// its caller asks (kept in aspect, never enlarged) and stays in a bounded in-memory cache keyed
// by the whole URL and that size (at most 400 entries and 200 MiB of decoded pixels, least
// recently used dropped first); downloads also pass through an HTTP disk cache. At most one
// load per URL and size runs at a time, and every caller of it shares its result; a caller whose
// owner ends its waits first is stopped inside that end while the load goes on for the others.
// Only http and https URLs are loaded; a request to the self-host server goes through the
// pinned self-host session. Lives on the main thread; decoding runs on the thread pool, and
// cachedImage may be called from any thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include "Data/QmlInstance.hpp"

#include "Data/BoundedLRU.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceError.hpp"
#include "Data/SharedRun.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

class UserDefaults;

class MivoImageLoaderError : public ServiceError {
 public:
  enum class Case { badStatus, undecodable, transport, unsupportedURL, tooLarge };
  MivoImageLoaderError(Case c, int code = 0);
  Case errorCase() const { return case_; }
  int code() const { return code_; }  // badStatus: the HTTP status; transport: the network error
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Case case_;
  int code_;
  std::string text_;
};

class MivoImageLoader : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static MivoImageLoader* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<MivoImageLoader>(engine);
  }

  static constexpr int kCountLimit = 400;
  static constexpr qint64 kCostLimit = 200LL * 1024 * 1024;
  static constexpr qint64 kDiskCacheBytes = 512LL * 1024 * 1024;

  // `diskCacheFolder` empty: no disk cache.
  MivoImageLoader(const UserDefaults& defaults, QThreadPool& pool, const QString& diskCacheFolder = {},
                  QObject* parent = nullptr);
  // Downloads still running are aborted: their callers get a transport failure rather than
  // waiting forever.
  ~MivoImageLoader() override;

  // Only http and https URLs with a host are loaded.
  static bool isLoadableURL(const QUrl& url);
  // The size an image of `natural` size is decoded at for a request of `bound`: `natural`
  // scaled into `bound` by `mode` (a zero side follows the other side's scale), never larger
  // than `natural`; an empty `bound` or `natural` gives `natural`.
  static QSize decodedSize(const QSize& natural, const QSize& bound, Qt::AspectRatioMode mode);

  // The decoded image when the memory cache holds it; any thread.
  std::optional<QImage> cachedImage(const QUrl& url, const QSize& bound = {},
                                    Qt::AspectRatioMode mode = Qt::KeepAspectRatio) const;
  // Decoded at decodedSize(its size, `bound`, `mode`). Throws MivoImageLoaderError; ServiceClosed
  // when `callerWaits` (the caller's owner's) end first.
  QCoro::Task<QImage> image(QUrl url, QSize bound = {}, Qt::AspectRatioMode mode = Qt::KeepAspectRatio,
                            OutsideWaits::Ref callerWaits = {});

  // Drops every cached image and downloaded response, in memory and on disk; downloads that
  // run go on.
  void clearCaches();

  int downloadsStarted() const { return downloadsStarted_; }
  // The decoded bytes the memory cache holds; any thread.
  qint64 cachedBytes() const;

 private:
  struct Outcome {
    QImage image;
    std::exception_ptr error;
  };
  QCoro::Task<Outcome> fetch(QUrl url, QSize bound, Qt::AspectRatioMode mode, QString key);

  const UserDefaults& defaults_;
  QThreadPool& pool_;
  QNetworkAccessManager network_;
  mutable mivo_base::Mutex cacheMutex_;
  mutable BoundedLRU<QString, QImage> cache_ GUARDED_BY(cacheMutex_);
  // GUI thread only.
  QHash<QString, std::shared_ptr<SharedRun<Outcome>>> inflight_;
  int downloadsStarted_ = 0;
};

}  // namespace mivo
