// BookmarkService: the application's one store of the user's saves, the façade over the parts
// its data flows through. Each part is its own class with its own contract; an area takes the
// parts it uses (list(), feed(), writes(), searches(), asks(), pickLists(), projections()); only
// the composition root takes the service, which owns the parts:
//
//   BookmarkList         the published list every view reads, its load state and surfaces
//   BookmarkFeed         the cache warm-up and the paged or change-feed refresh into the list
//   BookmarkWrites       creates, media saves, a save's detail, note and delete
//   BookmarkSearch       the server's search with the cache's as its fallback
//   BookmarkAsk          Ask and the chat sessions
//   BookmarkPicks        the picks and plans lists, and a new pick
//   BookmarkProjections  the daily discovery, resources and related saves
//   below the feed and the writes: BookmarkWriteBehind (the cache's write-behind) and
//   BookmarkQueuedDeletes (the deletes waiting in the outbox); no part reaches up.
//
// Every operation acts for the account that was current when it started and publishes or
// writes the cache only while that account is still current; otherwise it fails with
// BookmarkServiceError::notAuthenticated (the warm-up and the page publication just stop).
//
// One instance per process, made by the composition root. All state and every call belong to
// the main thread; blocking work (cache, core calls, snapshot merges) runs on the request
// client's thread pool. The service may be destroyed while operations are in flight: each of
// them then ends with ServiceClosed at its next resumption and touches nothing of the service.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

#include "Bookmarks/BookmarkAsk.hpp"
#include "Bookmarks/BookmarkFeed.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkPicks.hpp"
#include "Bookmarks/BookmarkProjections.hpp"
#include "Bookmarks/BookmarkQueuedDeletes.hpp"
#include "Bookmarks/BookmarkSearch.hpp"
#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Bookmarks/BookmarkWriteBehind.hpp"
#include "Bookmarks/BookmarkWrites.hpp"

namespace mivo {

class PendingCreates;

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

  // The least a refresh asks for (see BookmarkFeed).
  static constexpr int kLibraryLimit = BookmarkFeed::kLibraryLimit;

  explicit BookmarkService(Dependencies dependencies, QObject* parent = nullptr);
  ~BookmarkService() override;

  // The parts.
  BookmarkList& list() { return list_; }
  const BookmarkList& list() const { return list_; }
  BookmarkFeed& feed() { return feed_; }
  BookmarkWrites& writes() { return writes_; }
  BookmarkSearch& searches() { return search_; }
  BookmarkAsk& asks() { return ask_; }
  BookmarkPicks& pickLists() { return picks_; }
  BookmarkProjections& projections() { return projections_; }
  BookmarkWriteBehind& writeBehind() { return writeBehind_; }

  // The published list (see BookmarkList).
  BookmarkListModel* model() { return list_.model(); }
  const BookmarkRows& bookmarks() const { return list_.bookmarks(); }
  bool isLoading() const { return list_.isLoading(); }
  bool isPartialRefresh() const { return list_.isPartialRefresh(); }
  QString refreshProblem() const { return list_.refreshProblem(); }
  const std::vector<VornPick>& picks() const { return picks_.picks(); }
  const std::vector<Plan>& plans() const { return picks_.plans(); }

  // Empties every list and cancels the loads: the account (or the backend) changed.
  void reset();
  // reset(), unless the list and the loads filling it are already `owner`'s: a list warmed from
  // the cache before the account's server was up is kept when the server comes.
  void resetUnlessOwnedBy(const std::optional<QString>& owner);
  // Hands the whole list to the system surfaces again when it holds `owner`'s saves: after the
  // surfaces were emptied for that owner, which may come after the list was indexed.
  void indexListOf(const QString& owner) { list_.indexListOf(owner); }

  // The feed (see BookmarkFeed).
  QCoro::Task<void> warmBookmarkCache(QString userID, int limit) {
    return feed_.warmBookmarkCache(std::move(userID), limit);
  }
  QCoro::Task<void> refreshBookmarks(int limit, bool force) { return feed_.refreshBookmarks(limit, force); }
  // The list a refresh publishes (see BookmarkSnapshots.hpp).
  static BookmarkRows buildBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& items,
                                            const BookmarkRows& existing, const QString& userID,
                                            bool isComplete);

  // The writes (see BookmarkWrites).
  QCoro::Task<QString> createBookmark(QString url, std::optional<QString> title = std::nullopt) {
    return writes_.createBookmark(std::move(url), std::move(title));
  }
  QCoro::Task<QString> uploadMediaBookmark(QByteArray data, QString fileName, QString contentType,
                                           std::optional<qint64> durationMs = std::nullopt) {
    return writes_.uploadMediaBookmark(std::move(data), std::move(fileName), std::move(contentType),
                                       durationMs);
  }
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) {
    return writes_.refreshBookmarkDetail(std::move(id));
  }
  QCoro::Task<void> deleteBookmark(QString id) { return writes_.deleteBookmark(std::move(id)); }
  QCoro::Task<std::optional<QString>> updateUserNote(QString bookmarkID, RecordEdit edit) {
    return writes_.updateUserNote(std::move(bookmarkID), std::move(edit));
  }
  static MediaBookmarkDescriptor mediaBookmarkDescriptor(const QString& fileName,
                                                         const QString& contentType) {
    return BookmarkWrites::mediaBookmarkDescriptor(fileName, contentType);
  }

  // Search (see BookmarkSearch).
  QCoro::Task<std::vector<Bookmark>> searchBookmarks(QString query) {
    return search_.searchBookmarks(std::move(query));
  }

  // Ask and chat sessions (see BookmarkAsk).
  QCoro::Task<AskMivoV2Response> ask(QString message, QList<QMap<QString, QString>> chatHistory = {},
                                     std::optional<QString> sessionId = std::nullopt,
                                     QStringList shownResourceIds = {}) {
    return ask_.ask(std::move(message), std::move(chatHistory), std::move(sessionId),
                    std::move(shownResourceIds));
  }
  QCoro::Task<std::vector<ChatSession>> fetchChatSessions() { return ask_.fetchChatSessions(); }
  QCoro::Task<QVariantList> fetchChatMessages(QString sessionId) {
    return ask_.fetchChatMessages(std::move(sessionId));
  }
  QCoro::Task<AskWithSourcesResult> askWithSourceBookmarks(QString message,
                                                           std::optional<QString> sessionId = std::nullopt) {
    return ask_.askWithSourceBookmarks(std::move(message), std::move(sessionId));
  }

  // Picks and plans (see BookmarkPicks).
  QCoro::Task<void> fetchPicks() { return picks_.fetchPicks(); }
  QCoro::Task<void> fetchPlans() { return picks_.fetchPlans(); }

  // Projections (see BookmarkProjections).
  QStringList relatedBookmarks(const QString& id) const { return projections_.relatedBookmarks(id); }
  QCoro::Task<std::optional<DailyDiscovery>> fetchDailyDiscovery(bool forceRefresh) {
    return projections_.fetchDailyDiscovery(forceRefresh);
  }
  QCoro::Task<std::vector<ResourceItem>> fetchRecentResources(int limit, bool forceRefresh) {
    return projections_.fetchRecentResources(limit, forceRefresh);
  }
  QCoro::Task<std::vector<ResourceItem>> fetchResources(QString type, std::optional<QStringList> backendTypes,
                                                        int limit) {
    return projections_.fetchResources(std::move(type), std::move(backendTypes), limit);
  }

 Q_SIGNALS:
  // The parts' signals, passed on.
  void bookmarksChanged();
  void isLoadingChanged();
  void refreshStateChanged();
  void changeQueued(const QString& bookmarkID);

 private:
  // Declared lowest first: a part is made after, and destroyed before, the parts it uses.
  BookmarkList list_;
  BookmarkWriteBehind writeBehind_;
  BookmarkQueuedDeletes queuedDeletes_;
  BookmarkFeed feed_;
  BookmarkWrites writes_;
  BookmarkSearch search_;
  BookmarkAsk ask_;
  BookmarkPicks picks_;
  BookmarkProjections projections_;
};

}  // namespace mivo
