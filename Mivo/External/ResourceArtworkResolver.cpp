/*
 * Finds artwork links for resource items that lack a usable one, by searching TMDB, Google Books
 * or Spotify according to the item's type and scoring the hits by title similarity. resolve() runs
 * a bounded set of workers over a list, and each worker calls artworkURL() for one item.
 * artworkURL() tries the item's own link, then the cache of finds, the unexpired misses and a
 * running lookup with the same key before it starts lookupArtwork(). After a wait the resolver may
 * be gone, so code holds a QPointer to it and ends with ServiceClosed. reset() empties the caches
 * and releases those waiting on running lookups.
 */
#include "External/ResourceArtworkResolver.hpp"

#include "Data/UserCharacters.hpp"

#include <QPointer>

#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "External/ArtworkText.hpp"
#include "External/ExternalHosts.hpp"
#include "External/SearchServices.hpp"

namespace mivo {

namespace {

// One possible link with its score, compared within a single lookup by best().
struct Candidate {
  QUrl url;
  int score;
};

// The highest score wins; the earlier candidate on equal scores.
std::optional<QUrl> best(const std::vector<Candidate>& candidates) {
  const Candidate* top = nullptr;
  for (const Candidate& c : candidates)
    if (!top || c.score > top->score) top = &c;
  return top ? std::optional<QUrl>(top->url) : std::nullopt;
}

// Accepts absolute links only. Strict parsing refuses malformed text instead of repairing it.
std::optional<QUrl> validURL(const QString& text) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  return url;
}

QString https(QString text) { return text.replace(QStringLiteral("http://"), QStringLiteral("https://")); }

}  // namespace

ResourceArtworkResolver::ResourceArtworkResolver(TMDBService& tmdb, GoogleBooksService& books,
                                                 SpotifyService& spotify, std::function<QUrl()> tmdbImageHost,
                                                 std::function<ConfiguredArtworkHosts()> configuredHosts,
                                                 QObject* parent)
    : QObject(parent),
      tmdb_(tmdb),
      books_(books),
      spotify_(spotify),
      tmdbImageHost_(std::move(tmdbImageHost)),
      configuredHosts_(std::move(configuredHosts)) {}

// Ends the waits held through waits_.ref(), so coroutines suspended in resolve() or on a shared
// lookup stop with ServiceClosed rather than waiting for a result that cannot come.
ResourceArtworkResolver::~ResourceArtworkResolver() { waits_.end(); }

// Items with equal keys share one lookup and one cached answer. Type, title and subtitle all take
// part, so a film and a book of the same name stay apart. The search query replaces the name when
// there is one, and a missing subtitle gives an empty last part.
QString ResourceArtworkResolver::cacheKey(const ResourceItem& item) {
  return item.type.toLower() + QLatin1Char('|') +
         artwork::normalizedTitle(item.searchQuery.value_or(item.name)) + QLatin1Char('|') +
         artwork::normalizedTitle(item.subtitle.value_or(QString()));
}

QCoro::Task<std::vector<ResourceItem>> ResourceArtworkResolver::resolve(std::vector<ResourceItem> items,
                                                                        int maxConcurrent,
                                                                        OutsideWaits::Ref waits) {
  std::vector<std::size_t> positions;
  const ConfiguredArtworkHosts hosts = configured();
  // Positions are collected rather than items, so the results land in their original places and
  // the returned list keeps its order and length.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].needsArtworkLookup(hosts)) positions.push_back(i);
  // Leaving on a limit of zero or less also protects the cast to std::size_t below, where a
  // negative number would turn into a huge one.
  if (positions.empty() || maxConcurrent <= 0) co_return items;

  // A sliding window: each worker takes the next position as soon as its lookup ends. The
  // workers keep nothing of this frame: a stopped resolve leaves them to end on their own.
  struct Shared {
    std::vector<ResourceItem> items;
    std::vector<std::size_t> positions;
    // The index into positions, not into items. Workers advance it without a lock, which relies on
    // them all running on one thread.
    std::size_t next = 0;
    int workers = 0;
    // Set when the caller gives up; a worker sees it before taking its next position, so no new
    // lookups start while a running one may still finish.
    bool stopped = false;
    PendingArtwork allDone;
  };
  auto shared = std::make_shared<Shared>();
  shared->items = std::move(items);
  shared->positions = std::move(positions);
  const QPointer<ResourceArtworkResolver> self(this);
  // What a worker uses are its parameters, kept in its own frame, not captures of this one.
  const auto worker = [](QPointer<ResourceArtworkResolver> self, std::shared_ptr<Shared> shared,
                         OutsideWaits::Ref waits) -> QCoro::Task<void> {
    while (self && !shared->stopped && shared->next < shared->positions.size()) {
      // Taking the position and advancing happen before the wait, so two workers never get the
      // same item.
      const std::size_t at = shared->positions[shared->next++];
      const std::optional<QUrl> url = co_await self->artworkURL(shared->items[at], waits);
      // A lookup without a result leaves the item's existing link as it was.
      if (url) shared->items[at].imageUrl = *url;
    }
    if (--shared->workers == 0) shared->allDone.finish(std::nullopt);
  };
  // No more workers than there are positions: 2 positions with a limit of 6 start 2 workers, 10
  // positions start 6.
  const int count = static_cast<int>(
      std::min<std::size_t>(shared->positions.size(), static_cast<std::size_t>(maxConcurrent)));
  // Must be set before the first worker starts. A QCoro task runs at once up to its first real
  // wait, so a worker served from the cache can finish inside the loop and count down straight
  // away.
  shared->workers = count;
  std::vector<QCoro::Task<void>> running;
  running.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) running.push_back(worker(self, shared, waits));
  // If the workers all finished while being started, the signal has already fired and waiting for
  // it would hang; hence the test of done first. The wait ends early when either the caller's
  // waits or the resolver's own are ended.
  if (!shared->allDone.done && co_await signalOrEnd(shared->allDone, &PendingArtwork::finished,
                                                    {waits, waits_.ref()}) == SignalWait::ended) {
    shared->stopped = true;
    throw ServiceClosed();
  }
  // The workers have counted down by now; awaiting them passes on an exception stored in a task.
  for (auto& task : running) co_await std::move(task);
  co_return std::move(shared->items);
}

// Works from a copy with the map already emptied, because finish() can resume waiting coroutines,
// and these may start lookups that change inFlight_ during the loop. Holding shared pointers also
// keeps each entry alive until it is finished.
void ResourceArtworkResolver::reset() {
  cache_.clear();
  misses_.clear();
  const auto pending = inFlight_;
  inFlight_.clear();
  for (const auto& lookup : pending) lookup->finish(std::nullopt);
}

// The item is passed by value, so the coroutine keeps its own copy while others write to the list
// it came from. The checks go from cheapest to dearest, and nothing waits before the
// running-lookup check, so two callers with one key cannot both start a search.
QCoro::Task<std::optional<QUrl>> ResourceArtworkResolver::artworkURL(ResourceItem item,
                                                                     OutsideWaits::Ref waits) {
  const ConfiguredArtworkHosts hosts = configured();
  if (auto upgraded = item.upgradedImageURL(hosts)) co_return upgraded;
  if (!item.needsArtworkLookup(hosts)) co_return std::nullopt;
  const QString key = cacheKey(item);
  if (auto cached = cache_.find(key)) co_return cached;
  // The stored time is when the miss expires. Until then the answer is none without a search;
  // afterwards the entry is dropped and the lookup runs again.
  if (auto missed = misses_.find(key)) {
    if (*missed > QDateTime::currentDateTimeUtc()) co_return std::nullopt;
    misses_.remove(key);
  }
  if (const auto it = inFlight_.constFind(key); it != inFlight_.constEnd()) {
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): keeps the entry alive across the wait
    const std::shared_ptr<PendingArtwork> pending = *it;
    if (!pending->done &&
        co_await signalOrEnd(*pending, &PendingArtwork::finished, {waits, waits_.ref()}) == SignalWait::ended)
      throw ServiceClosed();
    // Uses the shared entry and no member of the resolver after the wait. A lookup ended by
    // reset() gives its waiters none.
    const std::optional<QUrl> joined = pending->result;  // a copy for each waiter
    co_return joined;
  }
  auto pending = std::make_shared<PendingArtwork>();
  // Registered before the first wait, so a second request for this key joins this lookup.
  inFlight_.insert(key, pending);
  const QPointer<ResourceArtworkResolver> self(this);
  // Tracks the highest number of lookups running at once. Each way out below takes one off
  // running_ again while the resolver exists.
  peakRunning_ = std::max(peakRunning_, ++running_);
  std::optional<QUrl> result;
  try {
    result = co_await lookupArtwork(item);
  } catch (const ServiceClosed&) {
    // The resolver went while the searches ran; its joiners were stopped with it.
    if (self) --running_;
    throw;
  }
  --running_;
  const bool cancelled = pending->done;  // reset() ended it while the searches ran
  // After a reset() a newer lookup may hold the same key, so the entry is removed only if it is
  // still this one. Erasing by key alone would cut the newer lookup off from later joiners.
  if (const auto it = inFlight_.constFind(key); it != inFlight_.constEnd() && *it == pending)
    inFlight_.erase(it);
  // Leaving before the caches are written keeps an answer from before the reset out of the emptied
  // caches. The waiters were already released by reset().
  if (cancelled) co_return std::nullopt;
  if (result) {
    cache_.insert(key, *result);
  } else {
    misses_.insert(key, QDateTime::currentDateTimeUtc().addSecs(kMissSeconds));
  }
  // Comes after the caches are filled and the entry is gone, so a waiter that asks again on waking
  // finds the stored answer.
  pending->finish(result);
  co_return result;
}

// Types are compared whole and in lower case, unlike a search for contained words. An unlisted
// type gives none without a request, and artworkURL() then records it as a miss.
QCoro::Task<std::optional<QUrl>> ResourceArtworkResolver::lookupArtwork(ResourceItem item) {
  const QString type = item.type.toLower();
  if (type == QLatin1String("movie") || type == QLatin1String("documentary"))
    co_return co_await lookupTMDBPoster(item, QStringLiteral("movie"));
  if (type == QLatin1String("tv show") || type == QLatin1String("tv") || type == QLatin1String("series"))
    co_return co_await lookupTMDBPoster(item, QStringLiteral("tv"));
  if (type == QLatin1String("book") || type == QLatin1String("books"))
    co_return co_await lookupBookCover(item);
  if (type == QLatin1String("song") || type == QLatin1String("songs") || type == QLatin1String("music") ||
      type == QLatin1String("album") || type == QLatin1String("albums"))
    co_return co_await lookupAlbumArt(item);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QUrl>> ResourceArtworkResolver::lookupTMDBPoster(ResourceItem item,
                                                                           QString mediaType) {
  const QString query = item.searchQuery.value_or(item.name);
  QStringList candidates{item.name};
  // The item's own name is searched first; the cleaned title is added only when it differs by more
  // than letter case, which avoids sending the same search twice.
  const QString cleaned = artwork::cleanedSearchTitle(query, item.name);
  if (cleaned.compare(item.name, Qt::CaseInsensitive) != 0) candidates.append(cleaned);
  const QPointer<ResourceArtworkResolver> self(this);
  std::vector<TMDBMovie> hits;
  for (const QString& candidate : candidates) {
    if (userCharacterCount(candidate) < 2) continue;
    try {
      if (mediaType == QLatin1String("tv")) {
        hits = co_await whileAlive(this, tmdb_.search(candidate));
      } else {
        V2QueryItems items;
        items.append({QStringLiteral("query"), candidate});
        items.append({QStringLiteral("type"), QStringLiteral("movie")});
        hits = (co_await whileAlive(this,
                                    tmdb_.performTMDBSearch(QStringLiteral("external/tmdb/search"), items)))
                   .results;
      }
    } catch (const std::exception&) {
      // Without the resolver, its members must not be touched again, so the coroutine ends here.
      // Otherwise a failed search counts as an empty one and the next candidate gets its turn.
      if (!self) throw ServiceClosed();
      hits.clear();
    }
    // The first candidate with hits settles the list, even if scoring later rejects each of them.
    if (!hits.empty()) break;
  }
  if (hits.empty()) co_return std::nullopt;
  const std::optional<QString> itemYear = artwork::extractYear(item.subtitle ? *item.subtitle : query);
  const QUrl host = tmdbImageHost_();
  std::vector<Candidate> scored;
  for (const TMDBMovie& hit : hits) {
    // A hit with no media type is kept; only one marked as something other than "tv" is dropped.
    // Film searches already ask for films in the request.
    if (mediaType == QLatin1String("tv") && hit.mediaType && *hit.mediaType != QLatin1String("tv")) continue;
    if (!hit.posterPath) continue;
    const QUrl url = externalURL(host, QByteArrayLiteral("/t/p/w500") +
                                           QUrl::toPercentEncoding(*hit.posterPath, QByteArrayLiteral("/")));
    if (!url.isValid()) continue;
    const int similarity =
        artwork::titleSimilarity(item.name, hit.title.value_or(hit.name.value_or(QStringLiteral("Unknown"))));
    // The threshold applies to the title alone, before the year bonus, so a matching year cannot
    // rescue a poor title: 50 is dropped although 50 + 20 would pass. Above it the year can
    // decide: 75 + 20 = 95 beats 90.
    if (similarity < 55) continue;
    const QString date = hit.releaseDate ? *hit.releaseDate : hit.firstAirDate.value_or(QString());
    const std::optional<QString> hitYear =
        date.isEmpty() ? std::nullopt : std::optional<QString>(date.left(4));
    scored.push_back({url, similarity + (hitYear == itemYear ? 20 : 0)});
  }
  co_return best(scored);
}

std::optional<QUrl> ResourceArtworkResolver::bookCoverURL(const std::optional<QString>& small,
                                                          const std::optional<QString>& thumbnail,
                                                          const QList<QUrl>& configured) {
  // Links on a configured host keep their scheme, since such a host may serve plain http; other
  // links are moved to https. Text that does not parse is passed on and refused by validURL()
  // afterwards.
  const auto secured = [&configured](const QString& text) {
    if (const auto url = validURL(text); url && isOnConfiguredArtworkHost(*url, configured)) return text;
    return https(text);
  };
  // The small image wins if it parses. Otherwise the thumbnail is used with "zoom=1" changed to
  // "zoom=2"; a thumbnail without that text keeps its link.
  if (small)
    if (auto url = validURL(secured(*small))) return url;
  if (thumbnail)
    return validURL(secured(*thumbnail).replace(QStringLiteral("zoom=1"), QStringLiteral("zoom=2")));
  return std::nullopt;
}

QCoro::Task<std::optional<QUrl>> ResourceArtworkResolver::lookupBookCover(ResourceItem item) {
  const QString query = item.searchQuery.value_or(item.name);
  if (userCharacterCount(query) < 2) co_return std::nullopt;
  const QPointer<ResourceArtworkResolver> self(this);
  std::vector<GoogleBook> found;
  try {
    found = co_await whileAlive(this, books_.search(query));
  } catch (const std::exception&) {
    if (!self) throw ServiceClosed();
    co_return std::nullopt;
  }
  const QString subtitle = item.subtitle.value_or(QString());
  const QString authorKey = artwork::normalizedTitle(subtitle);
  const std::optional<QString> itemYear = artwork::extractYear(subtitle);
  // Points into found, which must stay unchanged until the cover is read below.
  const GoogleBook* top = nullptr;
  int topScore = 0;
  for (const GoogleBook& book : found) {
    int score = artwork::titleSimilarity(item.name, book.title);
    if (score < 55) continue;
    const QString authors = book.authors ? book.authors->join(QStringLiteral(", ")) : QString();
    // The empty test matters because contains() is true for an empty text, which would give every
    // book the author bonus when the item has no subtitle.
    if (!authorKey.isEmpty() && artwork::normalizedTitle(authors).contains(authorKey)) score += 20;
    const std::optional<QString> bookYear = book.publishedDate && !book.publishedDate->isEmpty()
                                                ? std::optional<QString>(book.publishedDate->left(4))
                                                : std::nullopt;
    if (bookYear == itemYear) score += 15;
    // A strict comparison keeps the earlier book on equal scores. A title at 60 with author and
    // year matching reaches 60 + 20 + 15 = 95 and beats a bare title match of 90.
    if (!top || score > topScore) {
      top = &book;
      topScore = score;
    }
  }
  // Only the winning book's cover is considered; if it has no images the result is none, not the
  // cover of the runner-up.
  if (!top || !top->imageLinks) co_return std::nullopt;
  co_return bookCoverURL(top->imageLinks->small, top->imageLinks->thumbnail, configured().books);
}

QCoro::Task<std::optional<QUrl>> ResourceArtworkResolver::lookupAlbumArt(ResourceItem item) {
  QStringList candidates{item.name};
  if (item.searchQuery && item.searchQuery->compare(item.name, Qt::CaseInsensitive) != 0)
    candidates.append(*item.searchQuery);
  const QPointer<ResourceArtworkResolver> self(this);
  std::vector<SpotifyTrack> tracks;
  // The name goes first and the search query serves as a fallback when the name finds nothing or
  // its search fails. Texts under two characters are not sent.
  for (const QString& candidate : candidates) {
    if (userCharacterCount(candidate) < 2) continue;
    try {
      tracks = co_await whileAlive(this, spotify_.searchTracks(candidate));
    } catch (const std::exception&) {
      if (!self) throw ServiceClosed();
      tracks.clear();
    }
    if (!tracks.empty()) break;
  }
  std::vector<Candidate> scored;
  for (const SpotifyTrack& track : tracks) {
    if (!track.albumArtUrl) continue;
    const auto url = validURL(*track.albumArtUrl);
    if (!url) continue;
    // Similarity is measured against the item's name even when the tracks came from the search
    // query. Artist and year play no part in the score.
    const int similarity = artwork::titleSimilarity(item.name, track.name);
    if (similarity >= 55) scored.push_back({*url, similarity});
  }
  co_return best(scored);
}

}  // namespace mivo
