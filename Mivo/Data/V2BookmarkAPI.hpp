// V2BookmarkAPI: the typed client of the v2 bookmark endpoints. Pages the bookmark feed through
// the core client, searches, creates a bookmark from a shared link, changes a bookmark's note
// through the offline mutation path, and gives the stable cache key of a signed media URL.
// Holds only the request client; call from the client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "Data/EditedRecordWrite.hpp"
#include "Data/RecordEdit.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2BookmarkRecords.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

class V2BookmarkMigrationError : public ServiceError {
 public:
  enum class Case { invalidURL, repeatedCursor };
  // selfHosted: the feed came from the user's own server, so its text names that server.
  explicit V2BookmarkMigrationError(Case c, bool selfHosted = false) : case_(c), selfHosted_(selfHosted) {}
  Case errorCase() const { return case_; }
  QString localizedDescription() const { return QString::fromUtf8(what()); }
  const char* what() const noexcept override;
  bool operator==(const V2BookmarkMigrationError& other) const { return case_ == other.case_; }

 private:
  Case case_;
  bool selfHosted_;
};

// A feed run that stopped before its end: its caller cancelled it, or the backend mode or the
// signed-in account changed under it (the pages of two libraries are never joined).
class V2FeedPagerStopped : public Cancelled {
 public:
  enum class Reason { cancelled, accountChanged };
  explicit V2FeedPagerStopped(Reason reason) : reason_(reason) {}
  Reason reason() const { return reason_; }
  const char* what() const noexcept override;

 private:
  Reason reason_;
};

// Lower-case platform name of a link ("web" for none known).
QString detectSourcePlatform(const QString& link);

class V2BookmarkAPI {
 public:
  using PageReceiver = std::function<QCoro::Task<void>(const std::vector<V2BookmarkPreviewDTO>&)>;
  using CancelCheck = std::function<bool()>;
  using NewItemsReceiver = std::function<QCoro::Task<void>(std::vector<V2BookmarkPreviewDTO>)>;

  explicit V2BookmarkAPI(V2ProductionAPIClient& client) : client_(client) {}
  V2ProductionAPIClient& client() const { return client_; }

  // The most saves one run lists; the pages go through the paging rule (Data/PagingRule.hpp).
  static constexpr std::size_t kMaxListedBookmarks = 250000;

  // Throws V2BookmarkMigrationError::repeatedCursor, PagingOverflow (a page larger than asked
  // for, or more than kMaxListedBookmarks), V2FeedPagerStopped, or the error of the core call or
  // of onPage.
  QCoro::Task<std::vector<V2BookmarkPreviewDTO>> loadBookmarks(int limit, int pageSize, int firstPageSize,
                                                               PageReceiver onPage,
                                                               CancelCheck isCancelled = {});
  // The same run handing each page's new items to `onNew` (those of the pages that came while the
  // receiver worked in one call, in feed order) and keeping none: for a caller that keeps what it
  // needs of a large library itself. Answers how many items it handed on.
  QCoro::Task<std::size_t> loadBookmarkPages(int limit, int pageSize, int firstPageSize,
                                             NewItemsReceiver onNew, CancelCheck isCancelled = {});
  // One page of the user's own server's change feed after `since` (see V2BookmarkChangesDTO);
  // throws PagingOverflow when one kind holds more than `limit` entries.
  QCoro::Task<V2BookmarkChangesDTO> changesSince(qint64 since, int limit);
  // Throws PagingOverflow when the answer holds more than `limit` results.
  QCoro::Task<std::vector<V2BookmarkPreviewDTO>> search(QString query, int limit);
  // `clientRequestId` identifies one user action: a retry of the same action passes the same
  // id, so the server stores the bookmark once. A new id is made when none is given.
  // `pageTitle` (the shared page's title) names the bookmark; it is never stored as the note.
  QCoro::Task<V2BookmarkPreviewDTO> createBookmark(QString url, std::optional<QString> note,
                                                   std::optional<QString> clientRequestId = std::nullopt,
                                                   std::optional<QString> pageTitle = std::nullopt);
  // The edit of a save's fields, written over the save as the server holds it (writeEdited):
  // applied at once, or queued in the core's outbox when the server cannot be reached.
  QCoro::Task<EditedWrite> writeBookmark(const QString& bookmarkId, RecordEdit edit);
  QCoro::Task<V2BookmarkDetailDTO> bookmarkDetail(QString bookmarkId);

  static QString mediaCacheKey(const QUrl& url);
  static QString newClientRequestId();

 private:
  V2ProductionAPIClient& client_;
};

}  // namespace mivo
