// Picks, plans, related saves, the daily discovery and resource lists of BookmarkService.
#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <stdexcept>

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkTimedCache.hpp"
#include "Bookmarks/ResourceTypes.hpp"
#include "Bookmarks/UntypedAnswers.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/V2Date.hpp"

namespace mivo {

namespace {

// Larger than the number of models one fetch asks for, since createPick adds records to the same
// cached collection between fetches.
constexpr int kCachedListLimit = 1000;
constexpr int kProfileListLimit = 100;
constexpr int kRelatedLimit = 12;
constexpr int kRecentResourceRecords = 10;
const auto kDailyDiscoveryCollection = QStringLiteral("home_daily_discovery");
const auto kRecentResourcesCollection = QStringLiteral("home_recent_resources");

// Both times are seconds since 1970. An age equal to the TTL is already stale, while a savedAt
// ahead of the clock gives a negative age and counts as fresh.
bool isFresh(double savedAt) {
  return epochSecondsNow() - savedAt < BookmarkService::kHomeProjectionCacheTTL;
}

// Tags and category go into one set, so the tag of one save can match the category of another. The
// comparison is exact, including case, and a save with neither gives an empty set.
QSet<QString> keySet(const Bookmark& b) {
  QSet<QString> keys;
  if (b.tags) keys = QSet<QString>(b.tags->begin(), b.tags->end());
  if (b.category) keys.insert(*b.category);
  return keys;
}

// A negative limit is raised to 0 before the cast; cast directly, -1 would become a huge unsigned
// number and the whole list would be returned. With 12 items, limit 5 gives the first 5, limit 20
// all 12 and limit -1 none.
std::vector<ResourceItem> firstItems(const std::vector<ResourceItem>& items, int limit) {
  const auto count = std::min<std::size_t>(items.size(), static_cast<std::size_t>(std::max(limit, 0)));
  return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count)};
}

// A discovery preview whose dates are all readable texts; none otherwise.
std::optional<V2BookmarkPreviewDTO> discoveryPreview(const nlohmann::json& object) {
  try {
    V2BookmarkPreviewDTO preview = V2BookmarkPreviewDTO::fromJson(object, {});
    // Only dates that are present are tested, so a preview lacking one of them still passes.
    for (const auto* date : {&preview.savedAt, &preview.sortAt, &preview.createdAt}) {
      if (*date && !parseV2DateText((*date)->toStdString())) return std::nullopt;
    }
    return preview;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Shared by fetchPicks and fetchPlans: an empty list is first filled from the cache, then the
// server's answer replaces it and is written back to the cache. ServiceClosed is caught ahead of
// each catch-all and rethrown, because swallowing it would let the coroutine go on using the
// members of a closed service.
template <class Model>
QCoro::Task<void> BookmarkService::fetchProfileList(
    const char* collectionName, std::vector<Model>& published, void (BookmarkService::*changed)(),
    QCoro::Task<std::vector<Model>> (BookmarkProfileSource::*fetch)(int)) {
  const QString collection = QString::fromLatin1(collectionName);
  const QString userID = co_await requireAccount();
  if (published.empty()) {
    try {
      const auto records = co_await bound(cache_.loadRecords<Model>(userID, collection, kCachedListLimit));
      const bool still = co_await stillAccount(userID);
      // The list is tested again because it may have been filled during the two awaits; older
      // cached models must not replace newer ones.
      if (still && published.empty() && !records.empty()) {
        published.clear();
        for (const auto& record : records) {
          Model model = record.model;
          // The record's key becomes the model's id, so a model cached without an id comes back
          // with the key generated for it when it was written.
          model.firestoreId = record.id;
          published.push_back(std::move(model));
        }
        Q_EMIT(this->*changed)();
      }
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // An unreadable cache only means the server's answer is the first one shown.
    }
  }
  // Tested only after the cache was read, so cached picks or plans are shown even when there is no
  // source to ask.
  if (!profile_) throw std::runtime_error("Picks and plans are not available.");
  // What this service adds while the server answers (a pick made meanwhile) is newer than the
  // answer: it stays listed, first, until a later answer holds it.
  QSet<QString> listedBefore;
  // Taken right before the request. Whatever is listed afterwards with an id outside this set was
  // added during the wait.
  for (const Model& model : published)
    if (model.firestoreId) listedBefore.insert(*model.firestoreId);
  std::vector<Model> fetched = co_await bound((profile_->*fetch)(kProfileListLimit));
  // The account can change during the request, so this comes before the list is touched: the
  // answer belongs to userID.
  co_await guardAccount(userID);
  QSet<QString> answered;
  for (const Model& model : fetched)
    if (model.firestoreId) answered.insert(*model.firestoreId);
  // With A and B listed before, C added during the request and an answer of B and D, the new list
  // is C, B, D. A goes because the answer lacks it, and C stays because it was not there when the
  // request began. Models without an id are not carried over.
  std::vector<Model> madeMeanwhile;
  for (const Model& model : published)
    if (model.firestoreId && !listedBefore.contains(*model.firestoreId) &&
        !answered.contains(*model.firestoreId))
      madeMeanwhile.push_back(model);
  published = std::move(madeMeanwhile);
  published.insert(published.end(), fetched.begin(), fetched.end());
  Q_EMIT(this->*changed)();
  std::vector<CachedV2Record<Model>> records;
  records.reserve(fetched.size());
  // A model without an id gets its own new key, so several of them do not share one record.
  for (const Model& model : fetched) records.push_back({model.firestoreId.value_or(newUpperUUID()), model});
  try {
    co_await bound(cache_.replaceRecords<Model>(std::move(records), userID, collection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // The published list stands; the cache catches up on the next fetch.
  }
}

QCoro::Task<void> BookmarkService::fetchPicks() {
  co_await fetchProfileList<VornPick>("picks", picks_, &BookmarkService::picksChanged,
                                      &BookmarkProfileSource::picks);
}

QCoro::Task<VornPick> BookmarkService::createPick(PickDraft draft) {
  if (!profile_) throw std::runtime_error("Picks and plans are not available.");
  const std::optional<QString> userID = co_await accountNow();
  // The key has to be set before the lambda below copies the draft. Every call of send then
  // carries the same key, which is why send can ignore its argument.
  if (!draft.requestKey) draft.requestKey = PendingCreates::newKey();
  // The lambda is handed to creates_ and may be called after an await, so it holds a guarded
  // pointer and tests it before using any member.
  const QPointer<BookmarkService> self(this);
  std::function<QCoro::Task<VornPick>(QString)> send = [self, draft](const QString&) {
    if (!self || !self->profile_) throw ServiceClosed();
    return self->bound(self->profile_->createPick(draft));
  };
  // Arguments of awaited calls are named locals: GCC 12 may destroy a temporary twice there.
  const QString thing = QStringLiteral("pick");
  const QString key = *draft.requestKey;
  VornPick pick;
  if (creates_)
    pick = co_await creates_->make(thing, send, key);
  else
    pick = co_await send(key);
  // Members are touched from here on, and the service may have been destroyed during the await
  // above.
  if (!self) throw ServiceClosed();
  // The backend has already stored the pick at this point; the check only decides whether it is
  // listed and cached here. A create begun without an account has nothing to compare and skips it.
  if (userID) co_await guardAccount(*userID);
  picks_.insert(picks_.begin(), pick);
  Q_EMIT picksChanged();
  // Without an account there is no owner to cache the pick under, so it is only listed.
  if (!userID) co_return pick;
  // The record and its keys are built before the await: no temporaries in its operand.
  CachedV2Record<VornPick> record{pick.firestoreId.value_or(newUpperUUID()), pick};
  const QString& owner = *userID;
  const QString collection = QStringLiteral("picks");
  try {
    co_await bound(cache_.saveRecord<VornPick>(std::move(record), owner, collection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // The pick is listed; the next fetch writes the cache again.
  }
  co_return pick;
}

QCoro::Task<void> BookmarkService::fetchPlans() {
  co_await fetchProfileList<Plan>("plans", plans_, &BookmarkService::plansChanged,
                                  &BookmarkProfileSource::plans);
}

QStringList BookmarkService::relatedBookmarks(const QString& id) const {
  const auto& list = bookmarks();
  const auto target = std::find_if(list.begin(), list.end(), [&](const Bookmark& b) { return b.id() == id; });
  if (target == list.end()) return {};
  // The save's own relations win over the tag match below. If none of them has an id the result is
  // empty, with no fall back to tags.
  if (target->relatedBookmarks() && !target->relatedBookmarks()->empty()) {
    QStringList ids;
    for (const RelatedBookmark& related : *target->relatedBookmarks()) {
      if (const auto relatedID = related.id()) ids.push_back(*relatedID);
    }
    return ids;
  }
  // The first saves in list order that share at least one key are taken, up to kRelatedLimit, not
  // the closest matches. A save in category "Food" is thus related to one merely tagged "Food".
  const QSet<QString> keys = keySet(*target);
  QStringList ids;
  if (keys.isEmpty()) return ids;
  for (const Bookmark& b : list) {
    if (ids.size() == kRelatedLimit) break;
    const QString candidate = b.id();
    if (candidate == id || !keySet(b).intersects(keys)) continue;
    ids.push_back(candidate);
  }
  return ids;
}

// Answers from a fresh cache, else from the server, else from the cache at any age. The cache is
// read even with forceRefresh, which skips only the freshness test, because the old value is still
// the fallback when the request fails or brings no usable save.
QCoro::Task<std::optional<DailyDiscovery>> BookmarkService::fetchDailyDiscovery(bool forceRefresh) {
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
  if (!forceRefresh && cached && isFresh(cached->savedAt)) co_return cached->value;

  QVariant reply;
  try {
    V2QueryItems query;
    query.append({QStringLiteral("limit"), QStringLiteral("2")});
    reply = co_await bound(dynamicV2().get(QStringLiteral("discovery/daily"), query));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // An old discovery is preferred to an error; the request's failure reaches the caller only
    // when nothing is cached.
    if (cached) co_return cached->value;
    throw;
  }
  const nlohmann::json answer = answerJSON(reply);
  // Asked again because the account may have changed during the request. When signed out no object
  // is mapped, and the empty result is handled below.
  const std::optional<QString> owner = co_await accountNow();
  std::vector<Bookmark> saves;
  for (const auto& object : jsonObjectArray(answer, {"bookmarks", "items"})) {
    if (!owner) continue;
    if (const auto preview = discoveryPreview(object)) saves.push_back(bookmarkFromPreview(*preview, *owner));
  }
  if (saves.empty()) co_return cached ? std::optional(cached->value) : std::nullopt;

  DailyDiscovery discovery;
  // A connection that is missing or not text is replaced by the titles: saves titled "A" and "B"
  // give "A · B".
  if (const auto connection = answer.is_object() ? answer.find("connection") : answer.end();
      answer.is_object() && connection != answer.end() && connection->is_string()) {
    discovery.connection = QString::fromStdString(connection->get<std::string>());
  } else {
    QStringList titles;
    for (const Bookmark& b : saves) titles.push_back(b.displayTitle());
    discovery.connection = titles.join(QStringLiteral(" \u00B7 "));
  }
  // There is at least one save here, as the empty case has returned above.
  const Bookmark& lead = saves.front();
  discovery.reason = lead.summary.value_or(QStringLiteral("Worth revisiting from your Mivo library."));
  for (const Bookmark& b : saves) discovery.sourceBookmarkIds.push_back(b.id());
  discovery.contentType = lead.type.value_or(QString());
  discovery.searchQuery = lead.displayTitle();

  const std::optional<QString> writer = co_await accountNow();
  if (writer) {
    try {
      // The single record "current" replaces the collection, which matches the limit of 1 used
      // when loading.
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

QCoro::Task<std::vector<ResourceItem>> BookmarkService::fetchRecentResources(int limit, bool forceRefresh) {
  using Cached = BookmarkTimedCache<std::vector<ResourceItem>>;
  const std::optional<QString> account = co_await accountNow();
  std::optional<Cached> best;
  if (account) {
    try {
      const auto records = co_await bound(
          cache_.loadRecords<Cached>(*account, kRecentResourcesCollection, kRecentResourceRecords));
      // Records are kept per limit, and one with enough items can serve a smaller request. For
      // limit 8 and records of 5, 10 and 20 items, the first is skipped and the one with 20 is
      // chosen. Size decides, not age; the freshness test below looks only at the chosen record.
      for (const auto& record : records) {
        const std::size_t size = record.model.value.size();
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
  // Duplicates are removed before the cut, so they do not use up places within the limit.
  items = firstItems(uniqueResourceItems(std::move(items)), limit);
  if (items.empty()) co_return best ? firstItems(best->value, limit) : items;
  const std::optional<QString> writer = co_await accountNow();
  if (writer) {
    try {
      // The key names the limit, so saving the answer for 5 items leaves the record for 20 in
      // place.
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

// Nothing is cached here, and a failed request goes straight to the caller; the local fallback for
// recipes covers only an answer without usable items.
QCoro::Task<std::vector<ResourceItem>> BookmarkService::fetchResources(
    QString type, std::optional<QStringList> backendTypes, int limit) {
  const QString itemType = normalizedResourceType(type);
  QStringList values;
  if (backendTypes) {
    for (const QString& raw : *backendTypes) {
      const QString value = raw.trimmed();
      if (value.isEmpty()) continue;
      // The first spelling is kept: " Book ", "book" and "" become the single value "Book".
      const bool seen = std::any_of(values.begin(), values.end(), [&](const QString& kept) {
        return kept.compare(value, Qt::CaseInsensitive) == 0;
      });
      if (!seen) values.push_back(value);
    }
  }
  // Also reached when backendTypes was given but held only blanks; the request then uses the
  // aliases of the type.
  if (values.isEmpty()) values = resourceTypeAliases(type);
  V2QueryItems query;
  // Each value becomes its own "type" item, so the name may appear several times in the query.
  for (const QString& value : values) query.append({QStringLiteral("type"), value});
  query.append({QStringLiteral("limit"), QString::number(limit)});
  const QVariant reply = co_await bound(dynamicV2().get(QStringLiteral("resources/items"), query));

  std::vector<ResourceItem> items;
  for (const auto& object : jsonObjectArray(answerJSON(reply), {"resources", "items"})) {
    if (auto item = parseResourceItem(object, itemType)) items.push_back(std::move(*item));
  }
  if (items.empty() && itemType == QLatin1String("Recipe")) {
    for (const Bookmark& b : bookmarks()) {
      if (b.isRecipe()) items.push_back(ResourceItem::recipeFrom(b));
    }
  }
  items = uniqueResourceItems(std::move(items));
  // Stable, so items that resourceItemPrecedes ranks equal keep the order in which they arrived.
  std::stable_sort(items.begin(), items.end(), resourceItemPrecedes);
  co_return items;
}

}  // namespace mivo
