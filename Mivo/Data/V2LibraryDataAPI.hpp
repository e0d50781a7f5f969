// V2LibraryDataAPI: the data source of the library of resources. For one user it loads the
// folders from the resource summary, the items of every folder (at most three folder loads at
// a time) and the recent items, and joins them into a snapshot. Every piece is kept in memory
// with a time to live (folders 300 s, items 600 s); concurrent callers that want the same
// piece share one load, each waiting with its own owner's waits (ended first, it is stopped while the
// load goes on for the others); the last snapshot of each user is kept in the local cache (written at
// most every 30 s, used for a day) so a later start shows the library before any request.
// Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/LibraryResourceSource.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceError.hpp"
#include "Data/SharedRun.hpp"
#include "Data/V2LibraryRecords.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

// The error of a folder load that invalidate cancelled.
class V2LibraryLoadCancelled : public Cancelled {
 public:
  const char* what() const noexcept override { return "The library load was cancelled."; }
};

class V2LibraryDataAPI {
 public:
  static constexpr double kSummaryTTL = 300;
  static constexpr double kResourceTTL = 600;
  static constexpr double kPersistentTTL = 86400;
  static constexpr double kPersistInterval = 30;
  static constexpr int kMaximumConcurrentRequests = 3;
  static constexpr int kRecentLimit = 12;
  static constexpr int kArtworkLookups = 4;
  using Clock = std::function<double()>;  // seconds since 1970

  struct ResourceRequest {
    QString userID, type;
    QStringList backendTypes;
    int limit = 0;
    bool operator<(const ResourceRequest& other) const;
  };

  V2LibraryDataAPI(V2ProductionAPIClient& client, BookmarkSQLiteStore& persistentCache,
                   LibraryResourceSource& source, Clock clock = {});
  // Loads still under way are cancelled: when their requests end, they leave this object alone.
  ~V2LibraryDataAPI();
  V2LibraryDataAPI(const V2LibraryDataAPI&) = delete;
  V2LibraryDataAPI& operator=(const V2LibraryDataAPI&) = delete;

  void invalidate(std::optional<QString> userID);
  QCoro::Task<std::optional<V2LibrarySnapshot>> cachedSnapshot(QString userID, int resourceLimit);
  bool needsRefresh(const QString& userID, int resourceLimit) const;
  // Throws the summary request's error (or V2LibraryLoadCancelled); ServiceClosed when
  // `callerWaits` (the caller's owner's) end while the artwork is looked up.
  QCoro::Task<V2LibrarySnapshot> loadSnapshot(QString userID, int resourceLimit, bool force,
                                              OutsideWaits::Ref callerWaits = {});
  QCoro::Task<void> persistSnapshot(V2LibrarySnapshot snapshot, QString userID);
  // Each throws ServiceClosed when `callerWaits` (the caller's owner's) end first.
  QCoro::Task<std::vector<V2LibraryResourceItem>> recentResources(QString userID, int limit, bool force,
                                                                  OutsideWaits::Ref callerWaits = {});
  QCoro::Task<std::vector<V2LibraryFolder>> loadFolders(QString userID, bool force,
                                                        OutsideWaits::Ref callerWaits = {});
  QCoro::Task<V2ResourcesByType> resourcesByType(std::vector<V2LibraryFolder> folders, QString userID,
                                                 int limit, bool force, OutsideWaits::Ref callerWaits = {});
  QCoro::Task<std::vector<V2LibraryResourceItem>> resources(V2LibraryFolder folder, QString userID, int limit,
                                                            bool force, OutsideWaits::Ref callerWaits = {});

 private:
  template <class T>
  struct Timed {
    T value;
    double savedAt = 0;
  };
  using Items = std::vector<V2LibraryResourceItem>;
  // A shared load; invalidate cancels it, and it then publishes nothing.
  template <class T>
  using Running = std::shared_ptr<SharedRun<T>>;
  struct Window;

  bool fresh(double savedAt, double ttl) const { return now() - savedAt < ttl; }
  double now() const;
  // Never throws: a failed load is logged after `failurePrefix` and counts as no items.
  static QCoro::Task<Items> loadItems(std::function<QCoro::Task<Items>()> fetch, QString failurePrefix);
  QCoro::Task<void> windowWorker(std::shared_ptr<Window> window);

  V2ProductionAPIClient& client_;
  BookmarkSQLiteStore& persistentCache_;
  LibraryResourceSource& source_;
  Clock clock_;
  QHash<QString, Timed<std::vector<V2LibraryFolder>>> summaryCache_;
  QHash<QString, Running<std::vector<V2LibraryFolder>>> summaryTasks_;
  std::map<ResourceRequest, Timed<Items>> resourceCache_;
  std::map<ResourceRequest, Running<Items>> resourceTasks_;
  QHash<QString, Timed<Items>> recentCache_;
  QHash<QString, Running<Items>> recentTasks_;
  QHash<QString, double> persistentCacheDates_;
  QHash<QString, V2LibrarySnapshot> snapshotCache_;
  QSet<QString> loadedPersistentCacheUsers_;
};

}  // namespace mivo
