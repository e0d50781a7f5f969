// BookmarkService: the application's one store of the user's saves. It warms its list from
// the local cache, pages it in from the backend's feed (publishing pages as they arrive and
// writing them through to the cache), and offers every operation on saves: create, media save,
// search with a local fallback, detail, delete, user note; Ask with chat sessions; picks, plans,
// related saves, the daily discovery and resource lists.
//
// Every operation acts for the account that was current when it started and publishes or
// writes the cache only while that account is still current; otherwise it fails with
// BookmarkServiceError::notAuthenticated (the warm-up and the page publication just stop).
// A refresh that fails after some pages publishes what arrived, keeps the cached tail and says
// so through `isPartialRefresh` and `refreshProblem`.
//
// One instance per process, made by the composition root. All state and every call belong to
// the main thread; blocking work (cache, core calls, snapshot merges) runs on the request
// client's thread pool. The service may be destroyed while operations are in flight: each of
// them then ends with ServiceClosed at its next resumption and touches nothing of the service.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Bookmarks/AskRecords.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkCreation.hpp"
#include "Bookmarks/BookmarkListModel.hpp"
#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Bookmarks/ResourceItem.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/PickRecords.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SharedRun.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

class PendingCreates;

struct AskWithSourcesResult {
  QString answer;
  std::optional<QString> sessionId;
  std::vector<Bookmark> bookmarks;
  QString rawAnswer;  // the answer before cleaning (see AskMivoV2Response::rawResponse)
};

class BookmarkService : public QObject {
  Q_OBJECT
  Q_PROPERTY(mivo::BookmarkListModel* bookmarks READ model CONSTANT)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(bool isPartialRefresh READ isPartialRefresh NOTIFY refreshStateChanged)
  Q_PROPERTY(QString refreshProblem READ refreshProblem NOTIFY refreshStateChanged)

 public:
  struct Dependencies {
    V2ProductionAPIClient& client;
    BookmarkSQLiteStore& cache;
    BookmarkProfileSource* profile = nullptr;
    BookmarkMediaUploader* media = nullptr;
    BookmarkSystemSurfaces* surfaces = nullptr;
    // Where a single save or a pick waits for the user's own server when it gave no answer;
    // none: not at all.
    PendingCreates* creates = nullptr;
  };

  // The least a refresh asks for; it asks for the whole library, however large.
  static constexpr int kLibraryLimit = 10000;
  static constexpr int kWholeLibrary = std::numeric_limits<int>::max();
  static constexpr int kFeedPageSize = 100;
  static constexpr int kFirstFeedPageSize = 40;
  // A warm-up shows this many of the newest cached saves first.
  static constexpr int kFirstCachedSaves = 200;
  static constexpr double kRefreshSpacingSeconds = 90;
  static constexpr double kPagePublishSpacingSeconds = 0.25;
  // Pages are published at most so often that publishing (with the views' work on the list)
  // takes about one part in this many of a refresh's time.
  static constexpr double kPublishCostShare = 4;
  // A refresh of a list the cache filled, from the user's own server, asks its change feed for
  // what changed since the position the last complete load left (pages of this many changes,
  // at most so many pages; further behind, the whole list is paged again).
  static constexpr int kChangesPageSize = 500;
  static constexpr int kMaxChangePages = 200;
  static constexpr double kHomeProjectionCacheTTL = 600;
  static constexpr int kSearchLimit = 20;

  explicit BookmarkService(Dependencies dependencies, QObject* parent = nullptr);
  ~BookmarkService() override;

  BookmarkListModel* model() { return &model_; }
  // How many saves the library holds: the list's size, or while a warm start lists only the
  // newest cached saves and reads the rest, how many the cache holds (known at once from its
  // count). Changes with bookmarksChanged.
  qsizetype librarySize() const {
    const auto listed = static_cast<qsizetype>(model_.bookmarks().size());
    return partialListTotal_ ? std::max(listed, static_cast<qsizetype>(*partialListTotal_)) : listed;
  }
  const std::vector<Bookmark>& bookmarks() const { return model_.bookmarks(); }
  // The published list as a shared snapshot (see BookmarkListModel::snapshot).
  BookmarkListModel::Snapshot bookmarksSnapshot() const { return model_.snapshot(); }
  const std::vector<VornPick>& picks() const { return picks_; }
  const std::vector<Plan>& plans() const { return plans_; }
  bool isLoading() const { return isLoading_; }
  // Whether a load of the current account's saves has ended (successful or not) since the last
  // reset; until then an empty list means "not loaded yet", not "no saves".
  bool hasLoaded() const { return hasLoaded_; }
  bool isPartialRefresh() const { return refreshProblem_.has_value(); }
  // Whether a refresh is still adding pages to a list it has already shown.
  bool isFilling() const { return isFilling_; }
  QString refreshProblem() const { return refreshProblem_.value_or(QString()); }

  // List: cache warm-up and paged refresh.
  void reset();
  // reset(), unless the list and the loads filling it are already `owner`'s: a list warmed from
  // the cache before the account's server was up is kept when the server comes.
  void resetUnlessOwnedBy(const std::optional<QString>& owner);
  // Hands the whole list to the system surfaces again when it holds `owner`'s saves: after the
  // surfaces were emptied for that owner, which may come after the list was indexed.
  void indexListOf(const QString& owner);
  QCoro::Task<void> warmBookmarkCache(QString userID, int limit);
  QCoro::Task<void> refreshBookmarks(int limit, bool force);
  static std::vector<Bookmark> buildBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& items,
                                                     const std::vector<Bookmark>& existing,
                                                     const QString& userID, bool isComplete);
  // The same as buildBookmarkSnapshot of every item with isComplete false, when the first
  // `kept` saves of `existing` are already the mapped items before `fresh`.
  // `texts`: shared by the mapped saves and those of earlier calls given it (else the call's own).
  static std::vector<Bookmark> extendBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                                      const std::vector<Bookmark>& existing, std::size_t kept,
                                                      const QString& userID, bool isComplete = false,
                                                      SharedTexts* texts = nullptr);
  // `list` with the changed saves of the change feed mapped in (a known one in its place with the
  // details it had, a new one before the first older save) and the deleted ones left out.
  static std::vector<Bookmark> applyBookmarkChanges(const std::vector<Bookmark>& list,
                                                    const std::vector<V2BookmarkPreviewDTO>& changed,
                                                    const QStringList& deleted, const QString& userID);
  // The same when the mapped items before `fresh` (`headIDs`) are somewhere in `existing`: they
  // are put first, in feed order; ids no longer in `existing` are left out.
  static std::vector<Bookmark> regroupedSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                                 const std::vector<Bookmark>& existing,
                                                 const std::vector<QString>& headIDs, const QString& userID,
                                                 bool isComplete, SharedTexts* texts = nullptr);

  // The ids of `before`'s saves that `after` no longer holds, in `before`'s order. Only the saves
  // after the head the two share row for row are looked up: a load that adds pages to a large
  // list builds no set of all its ids beside the two lists.
  static QStringList droppedBookmarkIDs(const std::vector<Bookmark>& before,
                                        const std::vector<Bookmark>& after);

  // Single saves. Creation returns the new save's id. One call is one user action: its key is sent
  // again once the user's own server answers after it gave none (`creates`), so a save the first
  // send made is answered, not made twice.
  QCoro::Task<QString> createBookmark(QString url, std::optional<QString> title = std::nullopt);
  // Many saves (an import's batch): their creates go out with at most `inFlight` on their way at
  // a time, and the new saves are indexed together once all have been answered and written to
  // the cache behind the call (see writeBehind: the next batch goes out meanwhile). They
  // are published then, or, while batches follow each other quickly, with a later one: a
  // publication of created saves comes kPagePublishSpacingSeconds after the last, or
  // kPublishCostShare times its cost when longer, and any other publication takes them along.
  // One outcome per link, in order; a link that fails leaves the others going. The window is wide
  // enough that the server keeps working while the main thread is busy for a while (a large
  // list published): answers wait ready instead of the server waiting for the next request.
  static constexpr int kCreatesInFlight = 32;
  QCoro::Task<std::vector<BookmarkCreation>> createBookmarks(std::vector<NewBookmark> links,
                                                             int inFlight = kCreatesInFlight);
  QCoro::Task<QString> uploadMediaBookmark(QByteArray data, QString fileName, QString contentType,
                                           std::optional<qint64> durationMs = std::nullopt);
  QCoro::Task<std::vector<Bookmark>> searchBookmarks(QString query);
  QCoro::Task<std::vector<Bookmark>> searchCachedBookmarks(QString query, QString userID, int limit);
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id);
  QCoro::Task<void> deleteBookmark(QString id);
  QCoro::Task<void> updateUserNote(QString bookmarkID, QString note);
  // `contentType` already normalised (lower case, no parameters).
  static MediaBookmarkDescriptor mediaBookmarkDescriptor(const QString& fileName, const QString& contentType);
  static MediaUploadRole mediaUploadRole(const QString& contentType);
  static QString normalizedContentType(const QString& contentType);

  // Ask and chat sessions.
  QCoro::Task<AskMivoV2Response> ask(QString message, QList<QMap<QString, QString>> chatHistory = {},
                                     std::optional<QString> sessionId = std::nullopt,
                                     QStringList shownResourceIds = {});
  QCoro::Task<std::vector<ChatSession>> fetchChatSessions();
  QCoro::Task<QVariantList> fetchChatMessages(QString sessionId);
  QCoro::Task<AskWithSourcesResult> askWithSourceBookmarks(QString message,
                                                           std::optional<QString> sessionId = std::nullopt);
  // A question the application asks for its own work (the canvas arranger's prompt): the server
  // keeps it as a conversation like any other, so its session is remembered here (in the
  // settings, the last kMaxInternalSessions) and left out of fetchChatSessions.
  QCoro::Task<AskWithSourcesResult> askInternally(QString message);
  static constexpr int kMaxInternalSessions = 200;

  // Picks, plans and home projections.
  QCoro::Task<void> fetchPicks();
  // Sends a new pick and puts the pick the backend returns first in `picks`; for a signed-in
  // account it also goes to the record cache (a failed cache write is ignored). Fails when the
  // request fails, or with notAuthenticated when the account changed while it ran.
  QCoro::Task<VornPick> createPick(PickDraft draft);
  QCoro::Task<void> fetchPlans();
  // The ids of related saves; entries without an id are left out.
  QStringList relatedBookmarks(const QString& id) const;
  QCoro::Task<std::optional<DailyDiscovery>> fetchDailyDiscovery(bool forceRefresh);
  QCoro::Task<std::vector<ResourceItem>> fetchRecentResources(int limit, bool forceRefresh);
  QCoro::Task<std::vector<ResourceItem>> fetchResources(QString type, std::optional<QStringList> backendTypes,
                                                        int limit);

 Q_SIGNALS:
  void bookmarksChanged();
  void picksChanged();
  void plansChanged();
  void isLoadingChanged();
  void refreshStateChanged();
  // A change of this save could not reach the server and waits in the outbox.
  void changeQueued(const QString& bookmarkID);

 private:
  using RefreshRun = SharedRun<bool>;
  // The cached list, shared by every waiter of the run: the one that publishes it moves it out
  // (a large library is never copied per waiter).
  using WarmRun = SharedRun<std::shared_ptr<std::vector<Bookmark>>>;

  // Every await on something outside the service goes through here (see ServiceLifetime.hpp).
  template <class T>
  QCoro::Task<T> bound(QCoro::Task<T> task) const {
    return whileAlive<T>(this, std::move(task));
  }
  // The endpoint clients, made per call: a request in flight keeps its own copy in the awaiting
  // frame, never a part of a service that may be gone when it resumes.
  V2BookmarkAPI v2() const { return V2BookmarkAPI(client_); }
  V2DynamicAPI dynamicV2() const { return V2DynamicAPI(client_); }

  QCoro::Task<std::optional<QString>> accountNow();
  // The current account, or BookmarkServiceError::notAuthenticated.
  QCoro::Task<QString> requireAccount();
  // True while `userID` is still the current account.
  QCoro::Task<bool> stillAccount(QString userID);
  // Throws notAuthenticated unless `userID` is still the current account.
  QCoro::Task<void> guardAccount(QString userID);

  // Every publication goes through here; saves made by createBookmarks and not yet published
  // are put first (those the list holds already stay as it has them).
  void publishBookmarks(std::vector<Bookmark> bookmarks);
  // Publishes the created saves that wait (see createBookmarks), timing the publication.
  void publishPendingCreated();
  // Sends the outbox (it never throws); forgets the hidden deletes once it is empty.
  QCoro::Task<void> drainQueuedChanges(QString userID);
  // The queued deletes kept in the cache (they outlive the process) joined into the set, once
  // per account.
  QCoro::Task<void> loadQueuedDeletes(QString userID);
  QCoro::Task<void> rememberQueuedDelete(QString id, QString userID);
  QCoro::Task<void> forgetQueuedDeletes(QString userID);
  void setLoading(bool loading);
  void setRefreshProblem(std::optional<QString> problem);
  void indexBookmarks(const std::vector<Bookmark>& bookmarks);
  void syncWidget();

  QCoro::Task<void> performBookmarkRefresh(QString userID, int limit, std::shared_ptr<RefreshRun> run);
  // The user's own server's identity (its pin, else its address) in self-host mode; else none.
  QCoro::Task<std::optional<QString>> changeFeedServer();
  // Brings the published list up to date from the change feed after the stored position and
  // stores the next one. False when there is no position or the feed could not be read (the
  // whole list is paged instead); a server that cannot be reached throws.
  QCoro::Task<bool> refreshChangesOnly(QString userID, QString server, std::shared_ptr<RefreshRun> run);
  QCoro::Task<std::optional<qint64>> storedFeedPosition(QString userID, QString server);
  QCoro::Task<void> storeFeedPosition(QString userID, QString server, qint64 since);
  // `fresh`: the items of one page not received before, in feed order.
  QCoro::Task<void> receiveRefreshedPage(std::vector<V2BookmarkPreviewDTO> fresh, QString userID,
                                         std::shared_ptr<RefreshRun> run);
  // Publishes the refresh's last list (all items with isComplete, else followed by the cached
  // tail) and brings the cache to it.
  QCoro::Task<void> replaceBookmarkSnapshot(QString userID, bool isComplete, std::shared_ptr<RefreshRun> run);
  // Writes saves of the published list through to the cache.
  QCoro::Task<void> mergeBookmarkPage(std::vector<Bookmark> saves, QString userID);
  // The same, running while the caller goes on (the next page is fetched, the next batch is
  // sent); it waits for the write still running first, so writes keep their order and only one
  // runs at a time. finishWriteBehind waits for that write.
  QCoro::Task<void> writeBehind(std::vector<Bookmark> saves, QString userID);
  QCoro::Task<void> finishWriteBehind();
  // The list to publish for the refresh's items so far: those already published keep their
  // rows, only the later ones are mapped. None when it is the published list.
  QCoro::Task<std::optional<std::vector<Bookmark>>> computeRefreshSnapshot(bool isComplete);
  // The published feed saves not written to the cache yet, leaving out rows that `before` (the
  // list replaced) held unchanged at the same place; marks them written.
  std::vector<Bookmark> unwrittenSaves(const std::vector<Bookmark>& before);
  QCoro::Task<QString> upsertCreatedBookmark(V2BookmarkPreviewDTO item, QString userID);
  // `created` (oldest first) put at the head of the list, cached and indexed in one go.
  QCoro::Task<void> publishCreatedBookmarks(std::vector<V2BookmarkPreviewDTO> created, QString userID);

  // The items as saves, their short texts and tag lists shared through `texts`.
  static std::vector<Bookmark> mapPreviews(const std::vector<V2BookmarkPreviewDTO>& items,
                                           const QString& userID, SharedTexts& texts);
  // extendBookmarkSnapshot and regroupedSnapshot of items already mapped.
  static std::vector<Bookmark> extendMappedSnapshot(std::vector<Bookmark> fresh,
                                                    const std::vector<Bookmark>& existing, std::size_t kept,
                                                    bool isComplete, SharedTexts* texts);
  static std::vector<Bookmark> regroupedMappedSnapshot(std::vector<Bookmark> fresh,
                                                       const std::vector<Bookmark>& existing,
                                                       const std::vector<QString>& headIDs, bool isComplete,
                                                       SharedTexts* texts);

  template <class Model>
  QCoro::Task<void> fetchProfileList(const char* collection, std::vector<Model>& published,
                                     void (BookmarkService::*changed)(),
                                     QCoro::Task<std::vector<Model>> (BookmarkProfileSource::*fetch)(int));

  V2ProductionAPIClient& client_;
  BookmarkSQLiteStore& cache_;
  BookmarkProfileSource* profile_;
  BookmarkMediaUploader* media_;
  BookmarkSystemSurfaces* surfaces_;
  PendingCreates* creates_;

  BookmarkListModel model_;
  std::vector<VornPick> picks_;
  std::vector<Plan> plans_;
  bool isLoading_ = false;
  bool hasLoaded_ = false;
  bool isFilling_ = false;
  std::optional<QString> refreshProblem_;

  std::vector<Bookmark> bookmarkRefreshBuffer_;
  double lastPagePublishAt_ = -1e300;
  double publishSpacing_ = kPagePublishSpacingSeconds;
  // The ids of every item the running refresh received, in feed order; the first
  // `publishedFeedItems_` head the published list, mapped, and `writtenFeedItems_` of them are
  // in the cache. `bookmarkRefreshBuffer_` holds the items after the published ones, mapped.
  std::vector<SharedText> refreshIDs_;
  std::size_t publishedFeedItems_ = 0;
  std::size_t writtenFeedItems_ = 0;
  // The short texts and tag lists of the running refresh's saves, one copy each across its pages;
  // a cancelled refresh still mapping its last list may use them beside the next one.
  struct RefreshTexts {
    mivo_base::Mutex lock;
    SharedTexts texts GUARDED_BY(lock);
  };
  std::shared_ptr<RefreshTexts> refreshTexts_;
  std::optional<QCoro::Task<void>> writeBehind_;  // the cache write of writeBehind, while it runs
  std::shared_ptr<WarmRun> warmRun_;
  std::shared_ptr<WarmRun> warmNewest_;  // the newest saves, read before warmRun_ starts its read
  std::shared_ptr<std::optional<qint64>> warmTotal_;  // the cache's count, read with warmNewest_
  // Set while the list holds only the newest cached saves: how many the cache holds in all.
  std::optional<qint64> partialListTotal_;
  std::optional<QString> warmUserID_;
  // The account whose whole library the list holds (its cache read in, or a complete load): only
  // then may a refresh ask for the changes alone. A list holding just a save made at launch is not.
  std::optional<QString> wholeListFor_;
  std::optional<QString> listOwner_;  // whose saves the list holds, since the last reset
  std::shared_ptr<RefreshRun> refreshRun_;
  std::optional<QString> refreshUserID_;
  std::optional<double> latestPageRefreshedAt_;
  QSet<QString> queuedDeletes_;                // saves whose delete waits in the outbox
  std::optional<QString> queuedDeletesOwner_;  // the account whose stored set was read
  // Saves createBookmarks made that the list does not show yet, newest first, and their ids.
  std::vector<Bookmark> pendingCreated_;
  QSet<QString> pendingCreatedIDs_;
  QTimer pendingCreatedTimer_;
  double lastCreatedPublishAt_ = -1e300;
  double createdPublishSpacing_ = kPagePublishSpacingSeconds;
};

}  // namespace mivo
