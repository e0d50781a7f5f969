// V2MediaReadURLResolver: turns a media object id and a display variant into a signed,
// time-limited read URL. Sources in order: a bounded in-memory LRU cache, the local cache, a
// fallback content URL that already carries a fresh expiry, the requested variant from the
// backend, the full-size media. One request per owner, id and variant is in flight at a time.
// Never fails: every failure falls back to the next source, the fallback URL or none. A caller
// sharing a request whose owner ends its waits first is stopped (ServiceClosed) inside that end.
// Lives on the main thread with the request client.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include "Data/QmlInstance.hpp"

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/BoundedLRU.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/SharedRun.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

enum class V2MediaVariant { thumb160, thumb320, thumb640 };

QString variantName(std::optional<V2MediaVariant> variant);  // "original" for none
// The variant for an image shown at a size in points on a screen of the given scale.
std::optional<V2MediaVariant> mediaVariantForDisplay(double width, double height, double scale);

struct V2MediaReadURLDTO {
  QString status;
  QString mediaObjectId;
  std::optional<QString> variantName, readUrl, expiresAt;
};

struct V2MediaReadURLResponseDTO {
  V2MediaReadURLDTO data;
  static V2MediaReadURLResponseDTO decodeV2(const QByteArray& body);
};

class V2MediaReadURLResolver : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MediaReadURLs)
  QML_SINGLETON
 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static V2MediaReadURLResolver* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<V2MediaReadURLResolver>(engine);
  }

  static constexpr double kMarginSeconds = 30;
  static constexpr double kUnexpiringLifetimeSeconds = 60;
  static constexpr int kDefaultMemoryEntries = 512;
  using Clock = std::function<double()>;  // seconds since 1970

  V2MediaReadURLResolver(V2ProductionAPIClient& api, BookmarkSQLiteStore& persistentCache,
                         int memoryEntries = kDefaultMemoryEntries, Clock clock = {},
                         QObject* parent = nullptr);

  // Throws only ServiceClosed, when `callerWaits` (the caller's owner's) end first.
  QCoro::Task<std::optional<QUrl>> readURL(QString mediaObjectId, std::optional<V2MediaVariant> variant,
                                           std::optional<QUrl> fallbackURL,
                                           OutsideWaits::Ref callerWaits = {});
  QCoro::Task<void> clearCache();

  static std::optional<double> parseExpiresAt(const QString& text);
  // The expiry a cloud content URL carries for this id and variant, when it is still fresh.
  std::optional<double> contentURLExpiry(const QUrl& url, const QString& mediaObjectId,
                                         std::optional<V2MediaVariant> variant) const;
  int memoryEntries() const { return static_cast<int>(cache_.size()); }
  int requestsSent() const { return requestsSent_; }

 private:
  struct CacheEntry {
    QUrl url;
    double validUntil;
  };
  struct Usable {
    QUrl url;
    double validUntil;
  };

  static QString cacheKey(const QString& owner, const QString& id, const QString& variant);
  QCoro::Task<QString> owner();
  std::optional<QUrl> freshFromMemory(const QString& key);
  void remember(const QString& key, const QUrl& url, double validUntil);
  // One request per key at a time: callers meanwhile share its answer, which is remembered
  // before the next caller can miss it.
  QCoro::Task<std::optional<Usable>> fetchUsable(QString owner, QString id,
                                                 std::optional<V2MediaVariant> variant,
                                                 OutsideWaits::Ref callerWaits);
  QCoro::Task<std::optional<Usable>> usable(std::optional<V2MediaReadURLDTO> dto, QString owner);
  QCoro::Task<void> save(QString owner, QString id, QString variant, QUrl url, double validUntil);
  double now() const;

  V2ProductionAPIClient& api_;
  BookmarkSQLiteStore& persistentCache_;
  Clock clock_;
  BoundedLRU<QString, CacheEntry> cache_;
  QHash<QString, std::shared_ptr<SharedRun<std::optional<Usable>>>> inFlight_;
  quint64 generation_ = 0;  // bumped by clearCache; fetches of an older generation are dropped
  int requestsSent_ = 0;
};

}  // namespace mivo
