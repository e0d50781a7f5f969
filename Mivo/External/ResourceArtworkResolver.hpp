// ResourceArtworkResolver: fills in missing posters, book covers and album art of resource
// items (films and shows from TMDB, books from Google Books, songs from Spotify). Each item that
// needs artwork is searched by its title, the hits scored against the title (and a year or an
// author), and the best hit's image written to the item's imageUrl. At most `maxConcurrent`
// item lookups run at once; equal cache keys in flight share one lookup; found addresses are
// kept in a bounded LRU and misses are remembered for a few minutes. Images on the lookup hosts
// the user configured (`configuredHosts`) count as trusted artwork beside the built-in hosts.
// A caller joined to a lookup, and a resolve waiting for its lookups, end with the resolver's
// destruction or with the caller's own waits (`waits`), whichever comes first: resumed inside that
// end with ServiceClosed, while the lookup goes on for the others. A lookup whose resolver went
// while its search ran ends with ServiceClosed, touching nothing of the resolver. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"
#include "Data/BoundedLRU.hpp"
#include "Data/OutsideWaits.hpp"

namespace mivo {

class TMDBService;
class GoogleBooksService;
class SpotifyService;

// One lookup under way, joined by every request for its key.
class PendingArtwork : public QObject {
  Q_OBJECT
 public:
  bool done = false;
  std::optional<QUrl> result;
  void finish(std::optional<QUrl> value) {
    if (done) return;
    done = true;
    result = std::move(value);
    Q_EMIT finished();
  }
 Q_SIGNALS:
  void finished();
};

class ResourceArtworkResolver : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kCacheLimit = 4096;
  static constexpr qint64 kMissSeconds = 300;

  ResourceArtworkResolver(TMDBService& tmdb, GoogleBooksService& books, SpotifyService& spotify,
                          std::function<QUrl()> tmdbImageHost,
                          std::function<ConfiguredArtworkHosts()> configuredHosts = {},
                          QObject* parent = nullptr);
  ~ResourceArtworkResolver() override;

  // The list, same length and order, with found addresses in imageUrl. Throws only ServiceClosed,
  // when `waits` or the resolver end first.
  QCoro::Task<std::vector<ResourceItem>> resolve(std::vector<ResourceItem> items, int maxConcurrent,
                                                 OutsideWaits::Ref waits = {});
  // Forgets every found address and miss; lookups under way end for their waiters without one.
  void reset();
  QCoro::Task<std::optional<QUrl>> artworkURL(ResourceItem item, OutsideWaits::Ref waits = {});
  QCoro::Task<std::optional<QUrl>> lookupArtwork(ResourceItem item);
  QCoro::Task<std::optional<QUrl>> lookupTMDBPoster(ResourceItem item, QString mediaType);
  QCoro::Task<std::optional<QUrl>> lookupBookCover(ResourceItem item);
  QCoro::Task<std::optional<QUrl>> lookupAlbumArt(ResourceItem item);

  static QString cacheKey(const ResourceItem& item);
  // The cover address of a book's image links: `small` with https, else `thumbnail` with https
  // and "zoom=2"; an address on one of `configured` keeps its scheme.
  static std::optional<QUrl> bookCoverURL(const std::optional<QString>& small,
                                          const std::optional<QString>& thumbnail,
                                          const QList<QUrl>& configured = {});

  // Item lookups running now and the most seen at once (for the window's tests and benchmark).
  int runningLookups() const { return running_; }
  int peakRunningLookups() const { return peakRunning_; }
  qsizetype inFlightCount() const { return inFlight_.size(); }
  qsizetype cachedCount() const { return cache_.size(); }

 private:
  TMDBService& tmdb_;
  GoogleBooksService& books_;
  SpotifyService& spotify_;
  std::function<QUrl()> tmdbImageHost_;
  std::function<ConfiguredArtworkHosts()> configuredHosts_;
  ConfiguredArtworkHosts configured() const {
    return configuredHosts_ ? configuredHosts_() : ConfiguredArtworkHosts{};
  }
  BoundedLRU<QString, QUrl> cache_{kCacheLimit};
  BoundedLRU<QString, QDateTime> misses_{kCacheLimit};
  QHash<QString, std::shared_ptr<PendingArtwork>> inFlight_;
  int running_ = 0;
  int peakRunning_ = 0;
  OutsideWaits waits_;  // the joined lookups' and the resolves' waits, ended by the destruction
};

}  // namespace mivo
