/*
 * Sends a query to the server and turns the previews it returns into saves of the signed-in
 * account. A transport failure sends the same query to the SQLite cache instead, and other
 * failures reach the caller. The cached search can also be called directly, with the caller naming
 * the account.
 */
#include "Bookmarks/BookmarkSearch.hpp"

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"

namespace mivo {

BookmarkSearch::BookmarkSearch(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache, QObject* parent)
    : AccountBoundPart(client, parent), cache_(cache) {}

QCoro::Task<std::vector<Bookmark>> BookmarkSearch::searchBookmarks(QString query) {
  const QString userID = co_await requireAccount();
  std::vector<V2BookmarkPreviewDTO> found;
  std::exception_ptr failure;
  try {
    found = co_await bound(v2().search(query, kSearchLimit));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // co_await is not allowed inside a handler, so the error is kept and the fallback runs after
    // it.
    failure = std::current_exception();
  }
  if (failure) {
    if (!isTransportFailure(failure)) std::rethrow_exception(failure);
    logBookmarkFailure("V2 search unavailable; using SQLite cache: %s", failure);
    co_return co_await bound(cache_.searchBookmarks<Bookmark>(userID, query, kSearchLimit, true, true));
  }
  // The account may have changed during the request, so it is checked before the previews are
  // mapped to userID.
  co_await guardAccount(userID);
  std::vector<Bookmark> results;
  results.reserve(found.size());
  for (const auto& item : found) results.push_back(bookmarkFromPreview(item, userID));
  co_return results;
}

QCoro::Task<std::vector<Bookmark>> BookmarkSearch::searchCachedBookmarks(QString query, QString userID,
                                                                         int limit) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty()) co_return {};
  co_return co_await bound(cache_.searchBookmarks<Bookmark>(userID, trimmed, limit, false, true));
}

}  // namespace mivo
