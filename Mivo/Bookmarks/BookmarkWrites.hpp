// BookmarkWrites: the user's changes flowing out to the server and into the published list and
// the cache: single and batched creates, media saves, a save's refreshed detail, its note and its
// delete. One create is one user action: its key is sent again once the user's own server
// answers after it gave none (`creates`), so a save the first send made is answered, not made
// twice. A change the server could not take waits in the outbox and says so (changeQueued); its
// row shows it as queued until the outbox has let every change go (sent or refused), then shows
// the save as it was and as the server holds it now.
//
// Owned by BookmarkService, above the list, the queued deletes and the write-behind. Main
// thread; the cache's work runs on its own threads.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkCreation.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkQueuedDeletes.hpp"
#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Bookmarks/BookmarkWriteBehind.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/RecordEdit.hpp"

namespace mivo {

class PendingCreates;

class BookmarkWrites : public AccountBoundPart {
  Q_OBJECT

 public:
  struct Parts {
    BookmarkSQLiteStore& cache;
    BookmarkList& list;
    BookmarkQueuedDeletes& queuedDeletes;
    BookmarkWriteBehind& writeBehind;
    BookmarkMediaUploader* media = nullptr;
    // Where a single save waits for the user's own server when it gave no answer; none: not at all.
    PendingCreates* creates = nullptr;
  };

  BookmarkWrites(V2ProductionAPIClient& client, Parts parts, QObject* parent = nullptr);
  // A create waiting for the server to answer again ends here with ServiceClosed.
  ~BookmarkWrites() override;

  // The new save's id.
  QCoro::Task<QString> createBookmark(QString url, std::optional<QString> title = std::nullopt);
  // Many saves (an import's batch): their creates go out with at most `inFlight` on their way at
  // a time, and the new saves are indexed together once all have been answered and written to
  // the cache behind the call (the next batch goes out meanwhile). They are published then, or,
  // while batches follow each other quickly, with a later one (see BookmarkList::addCreated).
  // One outcome per link, in order; a link that fails leaves the others going. The window is wide
  // enough that the server keeps working while the main thread is busy for a while (a large
  // list published): answers wait ready instead of the server waiting for the next request.
  static constexpr int kCreatesInFlight = 32;
  QCoro::Task<std::vector<BookmarkCreation>> createBookmarks(std::vector<NewBookmark> links,
                                                             int inFlight = kCreatesInFlight);
  QCoro::Task<QString> uploadMediaBookmark(QByteArray data, QString fileName, QString contentType,
                                           std::optional<qint64> durationMs = std::nullopt);
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id);
  QCoro::Task<void> deleteBookmark(QString id);
  // Writes the edit of a save's note (userNoteEdit) over the save as the server holds it and
  // answers the note as stored: the server's when only it changed, both texts when both did.
  QCoro::Task<std::optional<QString>> updateUserNote(QString bookmarkID, RecordEdit edit);
  // `contentType` already normalised (lower case, no parameters).
  static MediaBookmarkDescriptor mediaBookmarkDescriptor(const QString& fileName, const QString& contentType);
  static MediaUploadRole mediaUploadRole(const QString& contentType);
  static QString normalizedContentType(const QString& contentType);

 Q_SIGNALS:
  // A change of this save could not reach the server and waits in the outbox.
  void changeQueued(const QString& bookmarkID);
  // The user made this save on its own (not in a batch).
  void savedAlone(const QString& bookmarkID);

 private:
  QCoro::Task<QString> upsertCreatedBookmark(V2BookmarkPreviewDTO item, QString userID);
  // `created` (oldest first) put at the head of the list, cached and indexed in one go.
  QCoro::Task<void> publishCreatedBookmarks(std::vector<V2BookmarkPreviewDTO> created, QString userID);
  // The outbox of `ownerID` holds no change any more: the rows shown as queued show their own
  // state again, then the server's.
  QCoro::Task<void> settleQueuedRows(QString ownerID);
  // The save a held change reached, read again; a failure is left to the next refresh.
  QCoro::Task<void> refreshSentRow(QString id);

  BookmarkSQLiteStore& cache_;
  BookmarkList& list_;
  BookmarkQueuedDeletes& queuedDeletes_;
  BookmarkWriteBehind& writeBehind_;
  BookmarkMediaUploader* media_;
  PendingCreates* creates_;
  // The rows shown as queued, each with its state before.
  QHash<QString, std::optional<QString>> queuedRows_;
};

}  // namespace mivo
