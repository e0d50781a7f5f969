/*
 * Holds one user's collections, filled from a cached snapshot or from the server's pages, and also
 * reads a collection's members and sends new collections. refresh makes a user active, publishes
 * that user's snapshot and then loads the pages under a token; endLoad gives the token back and
 * starts a refresh that had to wait. A new collection goes both into the published list and into
 * created_, which is merged into lists loaded later. During a co_await the store may be destroyed,
 * reset or given another user, so the coroutines hold a QPointer to it and look at activeUserID_
 * again before they publish a server answer.
 */
#include "Collections/MacCustomCollectionStore.hpp"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/UntypedAnswers.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/PagingRule.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Data/V2ProfileDataAPI.hpp"

namespace mivo {

namespace {

using nlohmann::json;

// Every object of the answer's list, in order; elements that are not objects are left out.
std::vector<json> objectList(const json& value, std::initializer_list<const char*> keys) {
  auto objects = [](const json& array) {
    std::vector<json> out;
    for (const json& element : array)
      if (element.is_object()) out.push_back(element);
    return out;
  };
  // A bare array is taken as it is; otherwise the first key that holds an array wins, even an
  // empty one, and only then is "data" opened. For {"data":{"items":[...]}} the outer object has
  // no list, so the search repeats inside and finds "items".
  if (value.is_array()) return objects(value);
  if (!value.is_object()) return {};
  for (const char* key : keys) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_array()) return objects(*it);
  }
  if (const auto data = value.find("data"); data != value.end()) return objectList(*data, keys);
  return {};
}

// The object under `key`, else the same inside "data", else the innermost object itself.
json objectUnder(const json& value, const char* key) {
  if (!value.is_object()) return json::object();
  if (const auto it = value.find(key); it != value.end() && it->is_object()) return *it;
  const auto data = value.find("data");
  if (value.empty() || data == value.end()) return value;
  // {"data":{"id":"7"}} gives {"id":"7"}. If "data" is not an object or is empty, the inner result
  // is empty and the outer object is returned instead.
  const json inner = objectUnder(*data, key);
  return inner.empty() ? value : inner;
}

template <class T>
std::vector<T> decodeEach(const std::vector<json>& objects) {
  std::vector<T> out;
  out.reserve(objects.size());
  for (const json& object : objects) {
    try {
      out.push_back(T::fromJSON(object));
    } catch (const std::exception&) {
      // An element that does not decode is left out; the others keep the server's order.
    }
  }
  return out;
}

V2QueryItems pageQuery(const std::optional<QString>& cursor = std::nullopt) {
  V2QueryItems query{{QStringLiteral("limit"), QString::number(MacCustomCollectionStore::kPageLimit)}};
  if (cursor) query.push_back({QStringLiteral("cursor"), *cursor});
  return query;
}

}  // namespace

MacCustomCollectionStore::MacCustomCollectionStore(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      api_(dependencies.api),
      cache_(dependencies.cache),
      now_(std::move(dependencies.now)),
      creates_(dependencies.creates) {}

MacCustomCollectionStore::~MacCustomCollectionStore() { endWaitsOf(*this); }

// Snapshots are both stamped and aged with this clock, so a replaced now_ governs the two alike.
// An empty now_ means the system's time.
double MacCustomCollectionStore::now() const { return now_ ? now_() : epochSecondsNow(); }

// Returns a copy, since the next publish replaces the vector and would leave a reference dangling.
std::optional<MacCustomCollection> MacCustomCollectionStore::collectionById(const QString& id) const {
  const auto found = std::find_if(collections_.cbegin(), collections_.cend(),
                                  [&](const MacCustomCollection& c) { return c.id == id; });
  if (found == collections_.cend()) return std::nullopt;
  return *found;
}

void MacCustomCollectionStore::publish(std::vector<MacCustomCollection> collections, bool mayBeIncomplete) {
  // Both fields are set before the signal, so a handler reads a list and a flag that belong
  // together.
  collections_ = std::move(collections);
  mayBeIncomplete_ = mayBeIncomplete;
  Q_EMIT collectionsChanged();
}

void MacCustomCollectionStore::setError(std::optional<QString> message) {
  if (errorMessage_ == message) return;
  errorMessage_ = std::move(message);
  Q_EMIT errorChanged();
}

QCoro::Task<std::optional<MacCustomCollectionCacheSnapshot>> MacCustomCollectionStore::readListSnapshot(
    QString userID) {
  try {
    auto records = co_await cache_.loadRecords<MacCustomCollectionCacheSnapshot>(userID, kListCache, 1);
    if (!records.empty()) co_return std::move(records.front().model);
  } catch (const std::exception&) {
    // An unreadable cache counts as no snapshot.
  }
  co_return std::nullopt;
}

QCoro::Task<void> MacCustomCollectionStore::saveListSnapshot(QString userID) {
  // The whole list is a single record with the fixed id "all", which is why readListSnapshot asks
  // for just one. The content comes from collections_, so the caller must publish first and must
  // pass the user that list belongs to.
  std::vector<CachedV2Record<MacCustomCollectionCacheSnapshot>> records(1);
  records[0].id = QStringLiteral("all");
  records[0].model.collections = collections_;
  records[0].model.updatedAt = now();
  try {
    co_await cache_.replaceRecords(std::move(records), userID, kListCache);
  } catch (const std::exception&) {
    // The list is published; only the offline copy is missing.
  }
}

QCoro::Task<void> MacCustomCollectionStore::showCached() {
  const QPointer<MacCustomCollectionStore> alive = this;
  // Tested again after both awaits: a refresh may have started meanwhile, and its user or list
  // must not be overwritten by this cached one.
  const auto idle = [this] { return !activeUserID_ && loadToken_ == 0 && collections_.empty(); };
  if (!idle()) co_return;
  std::optional<QString> account;
  try {
    account = co_await api_.client().currentAccount();
  } catch (const std::exception&) {
    co_return;  // no account readable: nothing of the cache is its
  }
  if (!alive || !account || !idle()) co_return;
  const auto snapshot = co_await readListSnapshot(*account);
  if (!alive || !snapshot || !idle()) co_return;
  // activeUserID_ stays unset, so the first refresh still goes through its change of user and
  // publishes for the account it was given.
  publish(snapshot->collections, static_cast<int>(snapshot->collections.size()) == kPageLimit);
}

// The user is taken by value because the coroutine runs on after the caller's own string may be
// gone.
QCoro::Task<void> MacCustomCollectionStore::refresh(QString userID, bool force) {
  const QPointer<MacCustomCollectionStore> alive = this;
  const auto snapshot = co_await readListSnapshot(userID);
  if (!alive) co_return;
  if (activeUserID_ != userID) {
    activeUserID_ = userID;
    // Collections created under the previous user must not be laid over the new user's list. For
    // the same reason an empty list is published below when there is no snapshot, so the old one
    // does not stay in view.
    created_.clear();
    Q_EMIT activeUserChanged();
    setError(std::nullopt);
    // A snapshot as long as one page may come from a single page cut short.
    if (snapshot) {
      publish(snapshot->collections, static_cast<int>(snapshot->collections.size()) == kPageLimit);
    } else {
      publish({}, false);
    }
  }
  // For a user who was already active the snapshot serves only for its age; it is not published
  // again.
  if (!force && snapshot && now() - snapshot->updatedAt < kCacheMaxAge) {
    Q_EMIT refreshed();
    co_return;
  }
  if (loadToken_ != 0) {
    // The running load publishes for its own user only; another user's list loads after it. A
    // forced refresh of the same user asks for what the running load may have read too early: it
    // loads again after it.
    if (loadingUser_ != userID || force) waitingUser_ = userID;
    co_return;
  }

  // Each load gets a number of its own and 0 means that none runs, so a load begun before a reset
  // cannot end the one begun after it.
  const quint64 token = ++nextToken_;
  // Taken before the first page is requested, because create can add to created_ while the pages
  // are being read; settle gets this mark together with the finished list.
  const quint64 begun = created_.mark();
  loadToken_ = token;
  loadingUser_ = userID;
  Q_EMIT loadingChanged();
  setError(std::nullopt);
  // The pages are read to the end under the paging rule. A server that pages with no cursor may
  // have cut a full page short; one that hands out a cursor twice ends the walk there.
  std::vector<json> objects;
  bool mayBeIncomplete = false;
  try {
    PageWalk walk(kPageLimit, kMaxListedCollections, QStringLiteral("collections"), api_.client().server());
    std::optional<QString> cursor;
    QSet<QString> seenCursors;
    do {
      const V2QueryItems query = pageQuery(cursor);
      const V2DynamicAPI::Page answer = co_await api_.getPage(QStringLiteral("custom-collections"), query);
      if (!alive) co_return;
      std::vector<json> page = objectList(answerJSON(answer.value), {"collections", "items"});
      walk.take(page.size());
      // Set anew for each page, so the last page read decides, unless a repeated cursor sets it
      // below.
      mayBeIncomplete = !answer.paged && static_cast<int>(page.size()) >= kPageLimit;
      std::move(page.begin(), page.end(), std::back_inserter(objects));
      cursor = answer.nextCursor;
      if (cursor && seenCursors.contains(*cursor)) {
        mayBeIncomplete = true;
        break;
      }
      if (cursor) seenCursors.insert(*cursor);
    } while (cursor);
  } catch (...) {
    const QString message = localizedDescription(std::current_exception());
    if (!alive) co_return;
    // The text is shown only to the user it concerns, but endLoad has to run in either case: with
    // the token still held, later refreshes would wait or return without loading. The list already
    // published stays.
    if (activeUserID_ == userID) setError(message);
    endLoad(token);
    co_return;
  }
  if (activeUserID_ == userID) {
    std::vector<MacCustomCollection> listed = decodeEach<MacCustomCollection>(objects);
    // A list that may be cut short does not prove that a collection created here is missing on the
    // server, so the created ones are laid over it. Only a complete list is used to settle them.
    if (mayBeIncomplete)
      created_.layOver(listed);
    else
      created_.settle(listed, begun);
    publish(std::move(listed), mayBeIncomplete);
    // The token is still held while the copy is written, so a refresh that comes in now does not
    // start a second load beside this one.
    co_await saveListSnapshot(userID);
    if (!alive) co_return;
  }
  endLoad(token);
  if (activeUserID_ == userID) Q_EMIT refreshed();
}

void MacCustomCollectionStore::endLoad(quint64 token) {
  if (loadToken_ != token) return;  // reset, or a newer load owns the flag
  loadToken_ = 0;
  loadingUser_.reset();
  Q_EMIT loadingChanged();
  // Emptied before the next refresh starts, so that a request arriving during that load can be
  // noted in turn.
  const auto waiting = std::exchange(waitingUser_, std::nullopt);
  // The load was dropped for a user who is gone, or a forced refresh came while it ran: the active
  // user's list loads now.
  if (waiting && waiting == activeUserID_) {
    // A QCoro task starts at once and runs on when its handle is dropped, so nothing awaits it
    // here. It is forced because a fresh snapshot would otherwise end it without a load.
    auto next = refresh(*waiting, true);
  }
}

void MacCustomCollectionStore::reset() {
  // Both flags are read before the fields are cleared, so the signals at the end report only real
  // changes. With no active user, a load still running neither publishes nor sets an error, and
  // endLoad ignores its old token.
  const bool hadUser = activeUserID_.has_value();
  activeUserID_.reset();
  waitingUser_.reset();
  loadingUser_.reset();
  const bool wasLoading = loadToken_ != 0;
  loadToken_ = 0;
  created_.clear();
  publish({}, false);
  setError(std::nullopt);
  if (wasLoading) Q_EMIT loadingChanged();
  if (hadUser) Q_EMIT activeUserChanged();
}

QCoro::Task<std::vector<MacCustomCollectionItem>> MacCustomCollectionStore::items(QString collectionId,
                                                                                  bool force) {
  // Drops the failure text that comes with a stale answer; a caller that has to show it needs
  // itemsAnswer.
  ItemsAnswer answer = co_await itemsAnswer(std::move(collectionId), force);
  std::vector<MacCustomCollectionItem> items = std::move(answer.items);
  co_return items;
}

QCoro::Task<MacCustomCollectionStore::ItemsAnswer> MacCustomCollectionStore::itemsAnswer(QString collectionId,
                                                                                         bool force) {
  const QPointer<MacCustomCollectionStore> alive = this;
  // The user is fixed at the call. With none active the cache is neither read nor written, and
  // only the server can answer.
  const std::optional<QString> owner = activeUserID_;
  std::optional<MacCustomCollectionItemCacheSnapshot> snapshot;
  if (owner) {
    try {
      auto records = co_await cache_.loadRecords<MacCustomCollectionItemCacheSnapshot>(*owner, kItemsCache,
                                                                                       kMaxListedCollections);
      for (auto& record : records) {
        if (record.id == collectionId) {
          snapshot = std::move(record.model);
          break;
        }
      }
    } catch (const std::exception&) {
      // No snapshot.
    }
  }
  // Age alone is not enough: a snapshot saved at 100 is read again if changedElsewhere set its
  // mark at 130, while one saved at 140 still counts. The outdated snapshot is kept as the answer
  // for a failed request.
  if (!force && snapshot && now() - snapshot->updatedAt < kCacheMaxAge &&
      (!itemCachesStaleAfter_ || snapshot->updatedAt >= *itemCachesStaleAfter_)) {
    ItemsAnswer cached{snapshot->items, std::nullopt};
    co_return cached;
  }

  // The members are read page by page to the end, as the list is.
  std::vector<json> objects;
  try {
    const QString path = V2ProductionAPIClient::pathOf(QStringLiteral("custom-collections"), collectionId,
                                                       QStringLiteral("items"));
    PageWalk walk(kPageLimit, kMaxListedMembers, QStringLiteral("collection members"),
                  api_.client().server());
    std::optional<QString> cursor;
    QSet<QString> seenCursors;
    do {
      const V2QueryItems query = pageQuery(cursor);
      const V2DynamicAPI::Page answer = co_await api_.getPage(path, query);
      // ServiceClosed has its own handler ahead of the catch-all, so a call whose store is gone
      // ends with it even when a snapshot could be given.
      if (!alive) throw ServiceClosed();
      std::vector<json> page = objectList(answerJSON(answer.value), {"items"});
      walk.take(page.size());
      std::move(page.begin(), page.end(), std::back_inserter(objects));
      cursor = answer.nextCursor;
      if (cursor && seenCursors.contains(*cursor)) break;
      if (cursor) seenCursors.insert(*cursor);
    } while (cursor);
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // A failure on a later page drops the pages already read: the answer is the whole old snapshot
    // with the error's text or, without a snapshot, the error itself.
    if (!snapshot) throw;
    ItemsAnswer stale{snapshot->items, localizedDescription(std::current_exception())};
    co_return stale;
  }
  auto items = decodeEach<MacCustomCollectionItem>(objects);
  // Stable, so members with equal positions keep the server's order.
  std::stable_sort(items.begin(), items.end(),
                   [](const MacCustomCollectionItem& a, const MacCustomCollectionItem& b) {
                     return a.position < b.position;
                   });
  // Saved only while the user from the start of the call is still active, so an answer is not
  // filed under someone who has since left.
  if (alive && owner && activeUserID_ == owner) {
    try {
      CachedV2Record<MacCustomCollectionItemCacheSnapshot> record;
      record.id = collectionId;
      record.model.items = items;
      record.model.updatedAt = now();
      co_await cache_.saveRecord(std::move(record), *owner, kItemsCache);
    } catch (const std::exception&) {
      // Answered all the same.
    }
  }
  ItemsAnswer fresh{std::move(items), std::nullopt};
  co_return fresh;
}

// A caller that retries must pass the same idempotencyKey. An empty one gets a new key on each
// call, which leaves nothing to link the second request to the first. Errors, those of the input
// check included, reach the caller when the task is awaited.
QCoro::Task<MacCustomCollection> MacCustomCollectionStore::create(QString name,
                                                                  std::optional<QString> description,
                                                                  QString idempotencyKey) {
  if (!activeUserID_) throw V2ProfileDataError::notAuthenticated(api_.client().server());
  const QString owner = *activeUserID_;
  const QString trimmedName = trimmedText(name);
  const QString trimmedDescription = trimmedText(description.value_or(QString()));
  if (const auto problem = collectionInputProblem(trimmedName, trimmedDescription, true))
    throw MacCustomCollectionError(*problem);

  QVariantMap body;
  body.insert(QStringLiteral("name"), trimmedName);
  // The key is kept with a null value when no description remains after trimming.
  body.insert(QStringLiteral("description"),
              trimmedDescription.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(trimmedDescription));
  body.insert(QStringLiteral("kind"), QStringLiteral("manual"));
  const QPointer<MacCustomCollectionStore> alive = this;
  // Arguments of awaited calls are named locals: GCC 12 may destroy a temporary twice there.
  const QString key = idempotencyKey.isEmpty() ? PendingCreates::newKey() : idempotencyKey;
  // Holds the body and a weak pointer by value because make may call it later, when this store
  // could be gone. It is not a coroutine itself but returns the task of post, so its captures need
  // not outlive the call.
  std::function<QCoro::Task<QVariant>(QString)> send = [alive, body](QString sent) {
    if (!alive) throw ServiceClosed();
    return alive->api_.post(QStringLiteral("custom-collections"), body, std::optional<QString>(sent));
  };
  const QString thing = QStringLiteral("collection");
  QVariant answer;
  if (creates_)
    answer = co_await creates_->make(thing, send, key, waitsOf(*this));
  else
    answer = co_await send(key);
  if (!alive) throw ServiceClosed();
  std::optional<MacCustomCollection> created;
  try {
    created = MacCustomCollection::fromJSON(objectUnder(answerJSON(answer), "collection"));
  } catch (const std::exception&) {
  }
  if (!created) {
    // The server may have made the collection all the same: the list is asked for again.
    if (alive && activeUserID_ == owner) auto again = refresh(owner, true);
    throw V2ProfileDataError::invalidResponse(QStringLiteral("collection"), api_.client().server());
  }
  if (!alive) co_return *created;
  if (activeUserID_ == owner) {
    // Recorded as well as published: a load already under way may have read its pages before the
    // collection existed, and would otherwise replace the list without it.
    created_.written(*created);
    // The new collection goes first and an entry with its id is dropped from its old place: A, B
    // plus C gives C, A, B, and a repeated answer of B gives B, A with no duplicate.
    std::vector<MacCustomCollection> next{*created};
    for (const MacCustomCollection& c : collections_)
      if (c.id != created->id) next.push_back(c);
    publish(std::move(next), mayBeIncomplete_);
    co_await saveListSnapshot(owner);
  }
  co_return *created;
}

void MacCustomCollectionStore::changedElsewhere() {
  // Set before the signal, so a handler that asks for members at once already finds the older
  // snapshots outdated. The list is then loaded by force, since its cached copy may still count as
  // fresh.
  itemCachesStaleAfter_ = now();
  Q_EMIT membersChanged();
  if (activeUserID_) auto task = refresh(*activeUserID_, true);
}

}  // namespace mivo
