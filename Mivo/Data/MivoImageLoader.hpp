// MivoImageLoader: the application's loader of remote images. Decoded images stay in a bounded
// in-memory cache keyed by the whole URL (at most 400 entries and 200 MiB of downloaded bytes,
// least recently used dropped first); downloads also pass through an HTTP disk cache. At most
// one download per URL runs at a time, and every caller of that URL shares its result.
// Only http and https URLs are loaded; a request to the self-host server goes through the
// pinned self-host session. Lives on the main thread; decoding runs on the thread pool, and
// cachedImage may be called from any thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <exception>
#include <mutex>
#include <optional>

#include "Data/BoundedLRU.hpp"

namespace mivo {

class UserDefaults;

class MivoImageLoaderError : public std::exception {
 public:
  enum class Case { badStatus, undecodable, transport, unsupportedURL };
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
 public:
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
  // The decoded image when the memory cache holds it; any thread.
  std::optional<QImage> cachedImage(const QUrl& url) const;
  // Throws MivoImageLoaderError.
  QCoro::Task<QImage> image(QUrl url);

  int downloadsStarted() const { return downloadsStarted_; }

 private:
  struct Outcome {
    QImage image;
    std::exception_ptr error;
  };
  QCoro::Task<Outcome> fetch(QUrl url);

  const UserDefaults& defaults_;
  QThreadPool& pool_;
  QNetworkAccessManager network_;
  mutable std::mutex cacheMutex_;
  mutable BoundedLRU<QString, QImage> cache_;
  QHash<QString, QFuture<Outcome>> inflight_;
  int downloadsStarted_ = 0;
};

}  // namespace mivo
