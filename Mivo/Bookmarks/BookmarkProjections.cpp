/*
 * Turns cached records, server answers and the published list into the home and library views. The
 * daily discovery and the recent resources share one path: read the cache, ask the server, parse,
 * write the cache back; a cached record of any age stands in when the request fails or yields no
 * items. A type's resources come straight from the server, while related saves are read from the
 * list without waiting. Both cached fetches ask for the account again before writing, since it can
 * change while they are suspended. ServiceClosed is rethrown ahead of each catch-all, so it is
 * never treated as a cache miss.
 */
#include "Bookmarks/BookmarkProjections.hpp"

#include <QSet>
#include <algorithm>

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkTimedCache.hpp"
#include "Bookmarks/ResourceTypes.hpp"
#include "Bookmarks/UntypedAnswers.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/V2Date.hpp"

namespace mivo {

namespace {

constexpr int kRelatedLimit = 12;
// Recent resources are stored under one id per requested limit, so a read takes up to this many
// records and picks among them.
constexpr int kRecentResourceRecords = 10;
const auto kDailyDiscoveryCollection = QStringLiteral("home_daily_discovery");
const auto kRecentResourcesCollection = QStringLiteral("home_recent_resources");

// The bound is strict: with a TTL of 600, a record saved 599 seconds ago is fresh and one saved
// 600 seconds ago is not.
bool isFresh(double savedAt) {
  return epochSecondsNow() - savedAt < BookmarkProjections::kHomeProjectionCacheTTL;
}

// Tags and category share one set, so the category of one save can match a tag of another. A save
// with neither gives an empty set, which intersects nothing.
QSet<QString> keySet(const Bookmark& b) {
  QSet<QString> keys;
  if (b.tags) keys = QSet<QString>(b.tags->begin(), b.tags->end());
  if (b.category) keys.insert(*b.category);
  return keys;
}

// The limit is raised to 0 before the cast, because a negative one would become a huge unsigned
// count and let the whole list through. Five items give three for limit 3 and none for limit -1.
std::vector<ResourceItem> firstItems(const std::vector<ResourceItem>& items, int limit) {
  const auto count = std::min<std::size_t>(items.size(), static_cast<std::size_t>(std::max(limit, 0)));
  return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count)};
}

// A discovery preview whose dates are all readable texts; none otherwise.
std::optional<V2BookmarkPreviewDTO> discoveryPreview(const nlohmann::json& object) {
  // An object that cannot be read costs only its own preview; the caller goes on with the next
  // one.
  try {
    V2BookmarkPreviewDTO preview = V2BookmarkPreviewDTO::fromJson(object, {});
    for (const auto* date : {&preview.savedAt, &preview.sortAt, &preview.createdAt}) {
      // An absent date passes; only a date that is present and unreadable rejects the preview.
      if (*date && !parseV2DateText((*date)->toStdString())) return std::nullopt;
    }
    return preview;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

BookmarkProjections::BookmarkProjections(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache,
                                         const BookmarkList& list, QObject* parent)
    : AccountBoundPart(client, parent), cache_(cache), list_(list) {}

// Relations stored on the save win over shared tags and category, which are compared only when it
// has none. An unknown id gives an empty list.
QStringList BookmarkProjections::relatedBookmarks(const QString& id) const {
  const auto& list = list_.bookmarks();
  const auto target = std::find_if(list.begin(), list.end(), [&](const Bookmark& b) { return b.id() == id; });
  if (target == list.end()) return {};
  // Once the save has relations, their ids are the answer even if all of them lack one;
  // kRelatedLimit does not apply on this path.
  if (target->relatedBookmarks() && !target->relatedBookmarks()->empty()) {
    QStringList ids;
    for (const RelatedBookmark& related : *target->relatedBookmarks()) {
      if (const auto relatedID = related.id()) ids.push_back(*relatedID);
    }
    return ids;
  }
  const QSet<QString> keys = keySet(*target);
  QStringList ids;
  if (keys.isEmpty()) return ids;
  for (const Bookmark& b : list) {
    // Checked before adding, so the scan stops at exactly kRelatedLimit ids, taken in list order.
    if (ids.size() == kRelatedLimit) break;
    const QString candidate = b.id();
    if (candidate == id || !keySet(b).intersects(keys)) continue;
    ids.push_back(candidate);
  }
  return ids;
}

// Gives a cached, fresh or empty answer; it throws a request failure only when no cached record
// can replace it.
QCoro::Task<std::optional<DailyDiscovery>> BookmarkProjections::fetchDailyDiscovery(bool forceRefresh) {
  using Cached = BookmarkTimedCache<DailyDiscovery>;
  const std::optional<QString> account = co_await accountNow();
  std::optional<Cached> cached;
  if (account) {
    try {
      const auto records = co_await bound(cache_.loadRecords<Cached>(*account, kDailyDiscoveryCollection, 1));
      if (!records.empty()) cached = records.front().model;
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // No cached projection.
    }
  }
  // A forced refresh skips this return but keeps the cached record as the fallback further down.
  if (!forceRefresh && cached && isFresh(cached->savedAt)) co_return cached->value;

  QVariant reply;
  try {
    V2QueryItems query;
    query.append({QStringLiteral("limit"), QStringLiteral("2")});
    reply = co_await bound(dynamicV2().get(QStringLiteral("discovery/daily"), query));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    if (cached) co_return cached->value;
    throw;
  }
  const nlohmann::json answer = answerJSON(reply);
  // Previews become saves of the account signed in now, not of the one whose cache was read before
  // the request. Without an account they are all skipped, and the empty case below decides.
  const std::optional<QString> owner = co_await accountNow();
  std::vector<Bookmark> saves;
  for (const auto& object : jsonObjectArray(answer, {"bookmarks", "items"})) {
    if (!owner) continue;
    if (const auto preview = discoveryPreview(object)) saves.push_back(bookmarkFromPreview(*preview, *owner));
  }
  if (saves.empty()) co_return cached ? std::optional(cached->value) : std::nullopt;

  DailyDiscovery discovery;
  // Only an object is searched for the key. Any other answer, a missing key or a value that is not
  // text leads to the joined titles: saves titled A and B give "A · B".
  if (const auto connection = answer.is_object() ? answer.find("connection") : answer.end();
      answer.is_object() && connection != answer.end() && connection->is_string()) {
    discovery.connection = QString::fromStdString(connection->get<std::string>());
  } else {
    QStringList titles;
    for (const Bookmark& b : saves) titles.push_back(b.displayTitle());
    discovery.connection = titles.join(QStringLiteral(" \u00B7 "));
  }
  // The empty case has already returned, so there is a first save; reason, type and search query
  // all come from it.
  const Bookmark& lead = saves.front();
  discovery.reason = lead.summary.value_or(QStringLiteral("Worth revisiting from your Mivo library."));
  for (const Bookmark& b : saves) discovery.sourceBookmarkIds.push_back(b.id());
  discovery.contentType = lead.type.value_or(QString());
  discovery.searchQuery = lead.displayTitle();

  const std::optional<QString> writer = co_await accountNow();
  if (writer) {
    try {
      // One record under a fixed id, which is why the read above asks for a single record.
      std::vector<CachedV2Record<Cached>> records{
          {QStringLiteral("current"), Cached{discovery, epochSecondsNow()}}};
      co_await bound(cache_.replaceRecords<Cached>(std::move(records), *writer, kDailyDiscoveryCollection));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // The fresh value is returned all the same.
    }
  }
  co_return discovery;
}

// Any cached record with at least `limit` items can serve the request, cut to size, whichever
// limit it was fetched for.
QCoro::Task<std::vector<ResourceItem>> BookmarkProjections::fetchRecentResources(int limit,
                                                                                 bool forceRefresh) {
  using Cached = BookmarkTimedCache<std::vector<ResourceItem>>;
  const std::optional<QString> account = co_await accountNow();
  std::optional<Cached> best;
  if (account) {
    try {
      const auto records = co_await bound(
          cache_.loadRecords<Cached>(*account, kRecentResourcesCollection, kRecentResourceRecords));
      for (const auto& record : records) {
        const std::size_t size = record.model.value.size();
        // With limit 5 and records of 4, 8 and 12 items, the 4 is passed over and the 12 is kept;
        // on equal sizes the first one stays. Freshness is judged afterwards, on the chosen record
        // alone.
        if (size < static_cast<std::size_t>(std::max(limit, 0))) continue;
        if (!best || size > best->value.size()) best = record.model;
      }
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // No cached projection.
    }
  }
  if (!forceRefresh && best && isFresh(best->savedAt)) co_return firstItems(best->value, limit);

  QVariant reply;
  try {
    V2QueryItems query;
    query.append({QStringLiteral("limit"), QString::number(limit)});
    reply = co_await bound(dynamicV2().get(QStringLiteral("resources/items"), query));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    if (best) co_return firstItems(best->value, limit);
    throw;
  }
  std::vector<ResourceItem> items;
  for (const auto& object : jsonObjectArray(answerJSON(reply), {"resources", "items"})) {
    if (auto item = parseResourceItem(object)) items.push_back(std::move(*item));
  }
  // Duplicates go before the cut, so that they do not use up places within the limit.
  items = firstItems(uniqueResourceItems(std::move(items)), limit);
  if (items.empty()) co_return best ? firstItems(best->value, limit) : items;
  const std::optional<QString> writer = co_await accountNow();
  if (writer) {
    try {
      // The id carries the limit, so fetches with different limits write different records.
      CachedV2Record<Cached> record{QStringLiteral("limit-%1").arg(limit), Cached{items, epochSecondsNow()}};
      co_await bound(cache_.saveRecord<Cached>(std::move(record), *writer, kRecentResourcesCollection));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // The fresh items are returned all the same.
    }
  }
  co_return items;
}

// Nothing is cached here, so a failed request reaches the caller.
QCoro::Task<std::vector<ResourceItem>> BookmarkProjections::fetchResources(
    QString type, std::optional<QStringList> backendTypes, int limit) {
  const QString itemType = normalizedResourceType(type);
  QStringList values;
  if (backendTypes) {
    for (const QString& raw : *backendTypes) {
      const QString value = raw.trimmed();
      if (value.isEmpty()) continue;
      // Values are compared trimmed and without regard to case, and the first spelling stays: "
      // Recipe", "recipe" and "" leave just "Recipe".
      const bool seen = std::any_of(values.begin(), values.end(), [&](const QString& kept) {
        return kept.compare(value, Qt::CaseInsensitive) == 0;
      });
      if (!seen) values.push_back(value);
    }
  }
  // Reached without backend types and also when the given ones were all blank.
  if (values.isEmpty()) values = resourceTypeAliases(type);
  V2QueryItems query;
  for (const QString& value : values) query.append({QStringLiteral("type"), value});
  query.append({QStringLiteral("limit"), QString::number(limit)});
  const QVariant reply = co_await bound(dynamicV2().get(QStringLiteral("resources/items"), query));

  std::vector<ResourceItem> items;
  for (const auto& object : jsonObjectArray(answerJSON(reply), {"resources", "items"})) {
    if (auto item = parseResourceItem(object, itemType)) items.push_back(std::move(*item));
  }
  // Recipes can be built from the published saves, so an answer without usable items is filled
  // from there; a failed request has already thrown.
  if (items.empty() && itemType == QLatin1String("Recipe")) {
    for (const Bookmark& b : list_.bookmarks()) {
      if (b.isRecipe()) items.push_back(ResourceItem::recipeFrom(b));
    }
  }
  items = uniqueResourceItems(std::move(items));
  // The stable sort leaves items that rank equal in the order they arrived.
  std::stable_sort(items.begin(), items.end(), resourceItemPrecedes);
  co_return items;
}

}  // namespace mivo
