// MacCustomCollectionStore: the one store of the signed-in user's custom collections. Publishes
// the user's list (refreshed over the v2 API, with the last list kept in the local cache and
// fresh for 300 s), answers a collection's members (cached per collection; a failed request
// answers the cached members), and creates collections with an idempotency key. Every load
// carries the user it was started for, so a switch of account never publishes or caches one
// user's data under another. The list is read page by page to its end (the paging rule of
// Data/PagingRule.hpp); a server that pages without a cursor may cut a page as long as the limit
// short, and one that repeats a cursor ends the walk early (`mayBeIncomplete`). A collection's
// members are read to their end the same way. A collection created while a load runs stays
// listed over the load's answer until a listing read after it (LocalWrites). Main thread only;
// built once by the composition root and reached by QML as the singleton "CollectionStore".
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Collections/CustomCollectionRecords.hpp"
#include "Data/LocalWrites.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

class V2DynamicAPI;
class BookmarkSQLiteStore;
class PendingCreates;

class MacCustomCollectionStore : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(CollectionStore)
  QML_SINGLETON
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
  Q_PROPERTY(QString errorMessage READ errorText NOTIFY errorChanged)
  Q_PROPERTY(int count READ count NOTIFY collectionsChanged)
  Q_PROPERTY(bool mayBeIncomplete READ mayBeIncomplete NOTIFY collectionsChanged)
  // The user whose collections are published; empty when none.
  Q_PROPERTY(QString activeUserId READ activeUserText NOTIFY activeUserChanged)

 public:
  static constexpr int kPageLimit = 100;
  // The most collections one list load reads, and the most members one collection's load reads.
  static constexpr std::size_t kMaxListedCollections = 100000;
  static constexpr std::size_t kMaxListedMembers = 100000;
  static constexpr double kCacheMaxAge = 300;
  static inline const QString kListCache = QStringLiteral("custom_collections");
  static inline const QString kItemsCache = QStringLiteral("custom_collection_items");

  struct Dependencies {
    V2DynamicAPI& api;
    BookmarkSQLiteStore& cache;
    std::function<double()> now = nullptr;  // seconds since 1970; the system clock when null
    // Where a create waits for the user's own server when it gave no answer; none: not at all.
    PendingCreates* creates = nullptr;
  };

  explicit MacCustomCollectionStore(Dependencies dependencies, QObject* parent = nullptr);
  // A create waiting for the server to answer again ends here with ServiceClosed.
  ~MacCustomCollectionStore() override;
  static MacCustomCollectionStore* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<MacCustomCollectionStore>(engine);
  }

  const std::vector<MacCustomCollection>& collections() const { return collections_; }
  bool isLoading() const { return loadToken_ != 0; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  QString errorText() const { return errorMessage_.value_or(QString()); }
  int count() const { return static_cast<int>(collections_.size()); }
  bool mayBeIncomplete() const { return mayBeIncomplete_; }
  const std::optional<QString>& activeUserID() const { return activeUserID_; }
  QString activeUserText() const { return activeUserID_.value_or(QString()); }
  std::optional<double> itemCachesStaleAfter() const { return itemCachesStaleAfter_; }

  std::optional<MacCustomCollection> collectionById(const QString& id) const;
  // Where creates wait for the user's own server, and tell what a left sheet's create became.
  PendingCreates* creates() const { return creates_; }

  // Publishes the user's cached list at once when the user changes, then loads the server's
  // list unless the cached one is fresh (or `force`); `refreshed` follows unless the load
  // failed. Never throws.
  QCoro::Task<void> refresh(QString userID, bool force);
  // Forgets the user and the list; the cache stays.
  void reset();
  // While no server answers (the local server starts or is away) no user is known: publishes the
  // list the cache kept for the current account while no user's list is shown and no load runs,
  // not refreshed; the user's refresh then takes over. Never throws.
  QCoro::Task<void> showCached();
  // The members by position; the cached ones when fresh (unless `force`) or when the request
  // fails. Throws the request's error when neither answers. Publishes nothing.
  QCoro::Task<std::vector<MacCustomCollectionItem>> items(QString collectionId, bool force);
  // The same members, with why they may be out of date: the failed request's description when
  // the cached members stood in for the server's answer.
  struct ItemsAnswer {
    std::vector<MacCustomCollectionItem> items;
    std::optional<QString> staleBecause;
  };
  QCoro::Task<ItemsAnswer> itemsAnswer(QString collectionId, bool force);
  // Creates a collection and puts it first. Throws MacCustomCollectionError for bad input,
  // V2ProfileDataError when signed out or when the answer holds no collection (a forced
  // refresh then follows, since the collection may exist), or the request's error. The key (a new
  // one when empty) is sent again once the user's own server answers after it gave none.
  QCoro::Task<MacCustomCollection> create(QString name, std::optional<QString> description,
                                          QString idempotencyKey);

 public Q_SLOTS:
  // The collections or their members changed elsewhere (another device through the server, the
  // self-host worker's enrichment results): cached members go stale, `membersChanged` tells the
  // pages that show members, and the list reloads.
  void changedElsewhere();
  void enrichmentDidWrite() { changedElsewhere(); }

 Q_SIGNALS:
  void collectionsChanged();
  void loadingChanged();
  void errorChanged();
  void activeUserChanged();
  // A refresh for the active user ended with its list fresh or loaded.
  void refreshed();
  // The members of any collection may have changed: a page showing them reads them again.
  void membersChanged();

 private:
  double now() const;
  QCoro::Task<std::optional<MacCustomCollectionCacheSnapshot>> readListSnapshot(QString userID);
  QCoro::Task<void> saveListSnapshot(QString userID);
  void publish(std::vector<MacCustomCollection> collections, bool mayBeIncomplete);
  void setError(std::optional<QString> message);
  void endLoad(quint64 token);

  V2DynamicAPI& api_;
  BookmarkSQLiteStore& cache_;
  std::function<double()> now_;
  PendingCreates* creates_;
  std::vector<MacCustomCollection> collections_;
  std::optional<QString> errorMessage_;
  std::optional<QString> activeUserID_;
  std::optional<double> itemCachesStaleAfter_;
  bool mayBeIncomplete_ = false;
  quint64 loadToken_ = 0;  // the running list load, 0 when none
  quint64 nextToken_ = 0;
  std::optional<QString> loadingUser_;
  std::optional<QString> waitingUser_;  // a refresh that found a load running (another user's, or forced)
  // The active user's collections created since the loads running began.
  LocalWrites<MacCustomCollection> created_{
      [](const MacCustomCollection& c) { return c.id; },
      [](const MacCustomCollection& listed, const MacCustomCollection& written) {
        return listed.version >= written.version;
      }};
};

}  // namespace mivo
