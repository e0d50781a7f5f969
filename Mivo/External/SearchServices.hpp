// The film and TV, book and song searches over one ExternalSearchRoad. TMDB: the multi search
// keeps films and shows. Books: twenty volumes, results cached by the lower-cased trimmed query
// in a bounded LRU (failures not cached). Songs: the query rewritten for Spotify's field
// filters, five tracks. Each failure of the road reaches the caller unchanged.
// Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <stdexcept>

#include "Data/BoundedLRU.hpp"
#include "Data/ServiceError.hpp"
#include "External/ExternalSearchRoad.hpp"
#include "External/SearchRecords.hpp"

namespace mivo {

// "Query must be at least 2 characters", the failure of a search given less.
class SearchQueryTooShort : public ServiceError {
 public:
  SearchQueryTooShort() : ServiceError("Query must be at least 2 characters") {}
};

class TMDBService {
 public:
  explicit TMDBService(ExternalSearchRoad& road) : road_(road) {}
  // One TMDB search through the road ("external/tmdb/search"); throws the road's failures and
  // coding::JSONDecodingError for an answer that is no search response.
  QCoro::Task<TMDBSearchResponse> performTMDBSearch(QString path, V2QueryItems items);
  // The films and shows of a multi search, in TMDB's order. Throws SearchQueryTooShort.
  QCoro::Task<std::vector<TMDBMovie>> search(QString query);

 private:
  ExternalSearchRoad& road_;
};

class GoogleBooksService {
 public:
  static constexpr qsizetype kCacheLimit = 512;
  explicit GoogleBooksService(ExternalSearchRoad& road) : road_(road) {}
  // Throws SearchQueryTooShort and the road's failures.
  QCoro::Task<std::vector<GoogleBook>> search(QString query);
  QCoro::Task<std::vector<GoogleBook>> performBookSearch(QString query);
  static QString cacheKey(const QString& query);
  void clear() { cache_.clear(); }
  qsizetype cachedCount() const { return cache_.size(); }
  // The rate-limit gate: while closed, searches that miss the cache answer empty without a request.
  void setRateLimitedUntil(const std::optional<QDateTime>& until) {
    rateLimited_ = until.has_value();
    rateLimitResetTime_ = until;
  }

 private:
  ExternalSearchRoad& road_;
  BoundedLRU<QString, std::vector<GoogleBook>> cache_{kCacheLimit};
  bool rateLimited_ = false;
  std::optional<QDateTime> rateLimitResetTime_;
};

class SpotifyService {
 public:
  explicit SpotifyService(ExternalSearchRoad& road) : road_(road) {}
  // The rewritten query: "track:T artist:A" for "A - T" and "T by A", a featured-artist tail
  // cut off (with the bracket or dash it leaves), "track:" before a short title with a small word.
  static QString cleanQuery(const QString& text);
  // Five tracks for the query, in the answer's order.
  QCoro::Task<std::vector<SpotifyTrack>> searchTracks(QString query);

 private:
  ExternalSearchRoad& road_;
};

}  // namespace mivo
