/*
 * Finds a loadable URL for a media object by trying sources from the cheapest to the dearest and
 * stopping at the first that yields one. readURL drives the chain: memory, the stored cache, an
 * expiry carried by the fallback itself, then fetchUsable for the variant and for the full size.
 * Owner, id and variant name together key both the memory cache and the running requests, so
 * accounts do not share entries. The account can change while a coroutine waits, so fetched
 * answers are checked against the owner the call began with. clearCache raises a generation number
 * that makes running fetches discard their results.
 */
#include "Data/V2MediaReadURLResolver.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <QUrlQuery>
#include <memory>

#include "Data/EpochSeconds.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/OffMain.hpp"

namespace mivo {

// The same text goes into the backend query, the cache keys and the check of a fallback URL's
// variant, so changing a name here also orphans the entries already stored under it.
QString variantName(std::optional<V2MediaVariant> variant) {
  if (!variant) return QStringLiteral("original");
  switch (*variant) {
    case V2MediaVariant::thumb160:
      return QStringLiteral("thumb_160");
    case V2MediaVariant::thumb320:
      return QStringLiteral("thumb_320");
    case V2MediaVariant::thumb640:
      return QStringLiteral("thumb_640");
  }
  return QStringLiteral("original");
}

// The longer side decides, in device pixels: 100 by 150 at scale 2 gives 300, hence thumb320,
// while 200 by 350 at scale 2 gives 700, hence none, the full size. A scale of 1 or less leaves
// the size as it is.
std::optional<V2MediaVariant> mediaVariantForDisplay(double width, double height, double scale) {
  double size = std::max(width, height);
  if (scale > 1) size *= scale;
  if (size <= 160) return V2MediaVariant::thumb160;
  if (size <= 320) return V2MediaVariant::thumb320;
  if (size <= 640) return V2MediaVariant::thumb640;
  return std::nullopt;
}

// The status is not judged here: an answer without a URL still decodes, and usable decides later
// whether it can serve.
V2MediaReadURLResponseDTO V2MediaReadURLResponseDTO::decodeV2(const QByteArray& body) {
  const nlohmann::json root = coding::parseJSON(body);
  const coding::ObjectReader answer(root, {});
  const coding::ObjectReader data(answer.required("data"), answer.pathTo("data"));
  V2MediaReadURLDTO dto;
  dto.status = data.requiredText("status");
  dto.mediaObjectId = data.requiredText("mediaObjectId");
  dto.variantName = data.text("variantName");
  dto.readUrl = data.text("readUrl");
  dto.expiresAt = data.text("expiresAt");
  (void)data.number("width");
  (void)data.number("height");
  return {dto};
}

// A memory size of zero or less becomes 1, so the LRU has room for at least one entry.
V2MediaReadURLResolver::V2MediaReadURLResolver(V2ProductionAPIClient& api,
                                               BookmarkSQLiteStore& persistentCache, int memoryEntries,
                                               Clock clock, QObject* parent)
    : QObject(parent),
      api_(api),
      persistentCache_(persistentCache),
      clock_(std::move(clock)),
      cache_(std::max(1, memoryEntries)) {}

double V2MediaReadURLResolver::now() const { return clock_ ? clock_() : epochSecondsNow(); }

QString V2MediaReadURLResolver::cacheKey(const QString& owner, const QString& id, const QString& variant) {
  return owner + QLatin1Char('|') + id + QLatin1Char('|') + variant;
}

// The context is copied before the lookup moves to the pool, so the work does not touch the
// request client there. Without an account the name "signed-out" stands in, which gives such calls
// keys of their own.
QCoro::Task<QString> V2MediaReadURLResolver::owner() {
  const BackendContext context = api_.context();
  auto work = [context] { return currentAccountID(context); };
  std::optional<QString> account = co_await offMain(api_.pool(), std::move(work));
  if (!account) account = QStringLiteral("signed-out");
  co_return *account;
}

// An entry must outlast now by more than the margin: at time 1000 one valid until 1031 is served,
// one valid until 1030 is removed and counts as a miss.
std::optional<QUrl> V2MediaReadURLResolver::freshFromMemory(const QString& key) {
  const auto entry = cache_.find(key);
  if (!entry) return std::nullopt;
  if (entry->validUntil > now() + kMarginSeconds) return entry->url;
  cache_.remove(key);
  return std::nullopt;
}

void V2MediaReadURLResolver::remember(const QString& key, const QUrl& url, double validUntil) {
  cache_.insert(key, CacheEntry{url, validUntil});
}

// Gives seconds since 1970, or none for text that is not a full date and time. The checks on 19
// characters and on the "T" at index 10 turn away a bare date or a time without seconds, which Qt
// may parse.
std::optional<double> V2MediaReadURLResolver::parseExpiresAt(const QString& text) {
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
  if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  const QString trimmed = text.trimmed();
  if (!parsed.isValid() || trimmed.size() < 19 || trimmed[10] != QLatin1Char('T')) return std::nullopt;
  // A time without an offset is read as UTC; left as local time, the expiry would shift with the
  // machine's time zone.
  if (parsed.timeSpec() == Qt::LocalTime) parsed.setTimeZone(QTimeZone::utc());
  return static_cast<double>(parsed.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<double> V2MediaReadURLResolver::contentURLExpiry(const QUrl& url, const QString& mediaObjectId,
                                                               std::optional<V2MediaVariant> variant) const {
  // The URL counts only when it points at the cloud host and at the content path of this very id;
  // otherwise its "expires" value says nothing about this media object.
  if (url.host().isEmpty() || url.host().toLower() != cloudBaseURL(api_.context().defaults).host().toLower())
    return std::nullopt;
  if (!url.path().contains(QStringLiteral("/v2/media/") + mediaObjectId + QStringLiteral("/content")))
    return std::nullopt;
  const QUrlQuery query(url);
  if (!query.hasQueryItem(QStringLiteral("expires"))) return std::nullopt;
  bool ok = false;
  const double expires = query.queryItemValue(QStringLiteral("expires")).toDouble(&ok);
  if (!ok) return std::nullopt;
  const bool hasVariant = query.hasQueryItem(QStringLiteral("variant"));
  const QString value = query.queryItemValue(QStringLiteral("variant"));
  // A requested variant must match exactly. For the full size the parameter must be absent or
  // empty, so a thumbnail is not cached as the original.
  if (variant ? value != variantName(variant) : (hasVariant && !value.isEmpty())) return std::nullopt;
  // The query carries milliseconds: 1060000 becomes 1060, which is accepted at time 1000 (1060 is
  // above 1030) and refused at 1030.
  const double expiry = expires / 1000.0;
  if (expiry <= now() + kMarginSeconds) return std::nullopt;
  return expiry;
}

// Joins the running request for the key or starts one, then waits on it under the caller's own
// waits. Gives none when the request fails or its answer cannot be used.
QCoro::Task<std::optional<V2MediaReadURLResolver::Usable>> V2MediaReadURLResolver::fetchUsable(
    QString ownerID, QString id, std::optional<V2MediaVariant> variant, OutsideWaits::Ref callerWaits) {
  using Found = std::optional<Usable>;
  const QString key = cacheKey(ownerID, id, variantName(variant));
  std::shared_ptr<SharedRun<Found>> running = inFlight_.value(key);
  if (!running) {
    // Taken before the request goes out, so the comparison at the end shows whether clearCache ran
    // in between.
    const quint64 generation = generation_;
    running = SharedRun<Found>::start([this, ownerID, id, variant, key, generation](
                                          const std::shared_ptr<SharedRun<Found>>&) -> QCoro::Task<Found> {
      std::optional<V2MediaReadURLDTO> answer;
      try {
        V2QueryItems query;
        if (variant) query.append({QStringLiteral("variant"), variantName(variant)});
        ++requestsSent_;
        const QString path =
            V2ProductionAPIClient::pathOf(QStringLiteral("media"), id, QStringLiteral("read-url"));
        const V2MediaReadURLResponseDTO dto = co_await api_.get<V2MediaReadURLResponseDTO>(path, query);
        answer = dto.data;
      } catch (const std::exception&) {
        answer.reset();
      }
      Found result;
      // The exception is held until the key has left inFlight_; thrown at once, it would leave a
      // finished run there for later callers to join.
      std::exception_ptr failure;
      try {
        result = co_await usable(std::move(answer), ownerID);
      } catch (...) {
        failure = std::current_exception();
      }
      // A fetch that clearCache dropped while it ran answers none to every waiter.
      const bool current = generation == generation_;
      if (current && result) remember(key, result->url, result->validUntil);
      // After clearCache a newer run may stand under the same key, so an outdated one must not
      // remove it.
      if (current) inFlight_.remove(key);
      if (failure) std::rethrow_exception(failure);
      co_return current ? result : std::nullopt;
    });
    // A run that is already done has passed its own removal; inserting it now would leave its old
    // answer in the map for later callers.
    if (!running->isDone()) inFlight_.insert(key, running);
  }
  co_return co_await running->wait(std::move(callerWaits));
}

QCoro::Task<std::optional<V2MediaReadURLResolver::Usable>> V2MediaReadURLResolver::usable(
    std::optional<V2MediaReadURLDTO> dto, QString ownerID) {
  if (!dto || dto->status != QLatin1String("available") || !dto->readUrl) co_return std::nullopt;
  const QUrl url(*dto->readUrl, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) co_return std::nullopt;
  const BackendContext context = api_.context();
  auto work = [context] { return currentAccountID(context); };
  const auto account = co_await offMain(api_.pool(), std::move(work));
  // Refuses the answer when the account changed during the request, and also when nobody is signed
  // in, so "signed-out" callers get no fetched URL.
  if (!account || *account != ownerID) co_return std::nullopt;
  const auto expiry = dto->expiresAt ? parseExpiresAt(*dto->expiresAt) : std::nullopt;
  // A URL that has already expired when it arrives cannot load anything.
  if (expiry && *expiry <= now()) co_return std::nullopt;
  // A missing or unreadable expiry counts as 60 seconds from now. With the 30 second margin,
  // memory then serves the URL for just under 30 seconds.
  co_return Usable{url, expiry.value_or(now() + kUnexpiringLifetimeSeconds)};
}

QCoro::Task<void> V2MediaReadURLResolver::save(QString ownerID, QString id, QString variant, QUrl url,
                                               double validUntil) {
  try {
    CachedV2MediaURL entry{ownerID, id, variant, url, validUntil};
    co_await persistentCache_.saveMediaURL(std::move(entry));
  } catch (const std::exception&) {
    // The URL stays in memory; the local cache is only a shortcut.
  }
}

// Each step runs only when the ones before it gave nothing. A blank id skips them all and returns
// the fallback as it came.
QCoro::Task<std::optional<QUrl>> V2MediaReadURLResolver::readURL(QString mediaObjectId,
                                                                 std::optional<V2MediaVariant> variant,
                                                                 std::optional<QUrl> fallbackURL,
                                                                 OutsideWaits::Ref callerWaits) {
  const QString id = mediaObjectId.trimmed();
  if (id.isEmpty()) co_return fallbackURL;
  const QString ownerID = co_await owner();
  const QString name = variantName(variant);
  const QString key = cacheKey(ownerID, id, name);

  const std::optional<QUrl> remembered = freshFromMemory(key);
  if (remembered) co_return remembered;
  std::optional<CachedV2MediaURL> stored;
  try {
    // The margin is added to the time passed in, so stored URLs are asked for under the same rule
    // as those in memory.
    stored = co_await persistentCache_.cachedMediaURL(ownerID, id, name, now() + kMarginSeconds);
  } catch (const std::exception&) {
    stored.reset();
  }
  if (stored) {
    remember(key, stored->url, stored->validUntil);
    co_return stored->url;
  }
  // A call alongside may have fetched it while the cache was read: its answer is shared, not asked again.
  if (const std::optional<QUrl> fetched = freshFromMemory(key)) co_return fetched;
  const std::optional<double> fallbackExpiry =
      fallbackURL ? contentURLExpiry(*fallbackURL, id, variant) : std::nullopt;
  if (fallbackExpiry) {
    remember(key, *fallbackURL, *fallbackExpiry);
    co_await save(ownerID, id, name, *fallbackURL, *fallbackExpiry);
    co_return fallbackURL;
  }
  if (variant) {
    const std::optional<Usable> found = co_await fetchUsable(ownerID, id, variant, callerWaits);
    if (found) {
      remember(key, found->url, found->validUntil);
      co_await save(ownerID, id, name, found->url, found->validUntil);
      co_return found->url;
    }
  }
  // The waits above may have outlasted the account; a URL must not reach a user other than the one
  // who asked.
  const QString ownerAfterVariant = co_await owner();
  if (ownerAfterVariant != ownerID) co_return std::nullopt;
  const QString fullName = variantName(std::nullopt);
  const QString fullKey = cacheKey(ownerID, id, fullName);
  const std::optional<QUrl> full = freshFromMemory(fullKey);
  if (full) {
    // The full-size URL stands in for the variant for a short time, so repeated calls do not ask
    // for a missing thumbnail again. It is served under this key for less than 30 seconds, and it
    // was just found to last longer than that.
    if (variant) remember(key, *full, now() + kUnexpiringLifetimeSeconds);
    co_return full;
  }
  const std::optional<Usable> fullFound = co_await fetchUsable(ownerID, id, std::nullopt, callerWaits);
  if (fullFound) {
    remember(fullKey, fullFound->url, fullFound->validUntil);
    co_await save(ownerID, id, fullName, fullFound->url, fullFound->validUntil);
    if (variant) remember(key, fullFound->url, now() + kUnexpiringLifetimeSeconds);
    co_return fullFound->url;
  }
  const QString ownerAtEnd = co_await owner();
  if (ownerAtEnd != ownerID) co_return std::nullopt;
  // Last resort: the fallback is returned without being remembered, so the next call tries the
  // sources again.
  co_return fallbackURL;
}

// Memory, running requests and the generation change before the first wait, so a fetch that ends
// during the lookup cannot refill the cache. Stored URLs are deleted for the current account; with
// none signed in, that step is skipped.
QCoro::Task<void> V2MediaReadURLResolver::clearCache() {
  cache_.clear();
  inFlight_.clear();
  ++generation_;
  const BackendContext context = api_.context();
  auto work = [context] { return currentAccountID(context); };
  std::optional<QString> account;
  try {
    account = co_await offMain(api_.pool(), std::move(work));
    if (account) co_await persistentCache_.deleteMediaURLs(*account, std::nullopt);
  } catch (const std::exception&) {
    // Stored URLs expire on their own.
  }
}

}  // namespace mivo
