// The refresh of a cached list from the user's own server's change feed: only what changed
// since the position the last complete load (or change refresh) stored is asked for.
#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/OffMain.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

// The cache collection of change-feed positions; one record per server, named by it.
const QString kFeedPositionCollection = QStringLiteral("bookmarkFeedPositions");

// The stored form of a position: a since of 42 is written as an object whose "since" member is 42.
struct FeedPosition {
  qint64 since = 0;
  QByteArray encodeJSON() const { return coding::dumpJSON(nlohmann::json{{"since", since}}); }
  static FeedPosition decodeJSON(const QByteArray& payload) {
    const nlohmann::json root = coding::parseJSON(payload);
    return {coding::ObjectReader(root, {}).requiredInteger("since")};
  }
};

}  // namespace

// Merges feed changes into a list without touching the input, so it can run on a pool thread. A
// listed save that changed is replaced where it stands, a deleted one is left out, and new ones
// are slotted in by creation time. An id that is both changed and deleted counts as deleted.
std::vector<Bookmark> BookmarkService::applyBookmarkChanges(const std::vector<Bookmark>& list,
                                                            const std::vector<V2BookmarkPreviewDTO>& changed,
                                                            const QStringList& deleted,
                                                            const QString& userID) {
  QHash<QString, const V2BookmarkPreviewDTO*> changes;
  changes.reserve(static_cast<qsizetype>(changed.size()));
  // The hash points into changed, which must therefore stay unmodified until the merge ends. A
  // repeated id overwrites the earlier entry, so the last preview wins.
  for (const V2BookmarkPreviewDTO& preview : changed) changes.insert(preview.id, &preview);
  const QSet<QString> gone(deleted.begin(), deleted.end());
  // The changed saves the list holds take their place in it; the others are added.
  QSet<QString> listed;
  for (const Bookmark& save : list) {
    if (changes.isEmpty()) break;
    QString id = save.id();
    if (changes.contains(id)) listed.insert(std::move(id));
  }
  SharedTexts texts;
  // Saves the list did not hold, newest first, each before the first older save.
  std::vector<Bookmark> added;
  for (const V2BookmarkPreviewDTO& preview : changed) {
    // The pointer comparison skips earlier previews of a repeated id: only the one the hash ended
    // up with is added.
    if (listed.contains(preview.id) || gone.contains(preview.id) || changes.value(preview.id) != &preview)
      continue;
    added.push_back(bookmarkFromPreview(preview, userID));
    added.back().shareTexts(texts);
  }
  std::stable_sort(added.begin(), added.end(),
                   [](const Bookmark& a, const Bookmark& b) { return a.createdAt > b.createdAt; });
  // One list built beside the one given, not a second one after it: a large library is not
  // held three times.
  std::vector<Bookmark> result;
  result.reserve(list.size() + added.size());
  auto next = added.begin();
  const auto place = [&](Bookmark save) {
    // With new saves created at 50 and 30 and a list of 40 and 20, placing 40 first emits 50, and
    // placing 20 first emits 30, giving 50, 40, 30, 20. On equal times the listed save goes first.
    for (; next != added.end() && next->createdAt > save.createdAt; ++next)
      result.push_back(std::move(*next));
    result.push_back(std::move(save));
  };
  QSet<QString> placed;
  for (const Bookmark& save : list) {
    const QString id = save.id();
    // placed holds the ids already replaced, so a second copy of a changed save in the list is
    // dropped.
    if (gone.contains(id) || placed.contains(id)) continue;
    const auto change = changes.constFind(id);
    if (change == changes.constEnd()) {
      place(save);
      continue;
    }
    Bookmark mapped = bookmarkFromPreview(**change, userID);
    keepDetailsOf(mapped, save);
    mapped.shareTexts(texts);
    place(std::move(mapped));
    placed.insert(id);
  }
  // What is left is no newer than the last save placed, or is the whole of added when no listed
  // save was placed.
  for (; next != added.end(); ++next) result.push_back(std::move(*next));
  return result;
}

// Gives the id under which this server's position is stored: the pinned fingerprint if there is
// one, else the base URL. Without a self-hosted backend there is no id. The fingerprint is
// lowercased so that the same pin in another letter case finds the same record.
QCoro::Task<std::optional<QString>> BookmarkService::changeFeedServer() {
  // Copied into the lambda, so the pool thread reads the settings without touching the service.
  const BackendContext context = client_.context();
  auto read = [context]() -> std::optional<QString> {
    if (!isSelfHostedBackend(context.defaults)) return std::nullopt;
    const auto pin = context.defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey));
    if (pin && !pin->isEmpty()) return pin->toLower();
    return context.defaults.string(QString::fromLatin1(kSelfHostedBaseURLKey));
  };
  co_return co_await bound(offMain(client_.pool(), std::move(read)));
}

// A failed read gives the same answer as a missing record, which makes refreshChangesOnly return
// false rather than fail.
QCoro::Task<std::optional<qint64>> BookmarkService::storedFeedPosition(QString userID, QString server) {
  std::vector<CachedV2Record<FeedPosition>> stored;
  try {
    stored = co_await bound(cache_.loadRecords<FeedPosition>(userID, kFeedPositionCollection, 1000));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    qCCritical(AppLog::data, "V2 SQLite feed position read failed: %s",
               qUtf8Printable(localizedDescription(std::current_exception())));
    co_return std::nullopt;
  }
  for (const auto& record : stored) {
    if (record.id == server) co_return record.model.since;
  }
  co_return std::nullopt;
}

// A failed write is logged and not passed on, because by then the list has already been brought up
// to date. ServiceClosed still goes through, so the calling coroutine ends too.
QCoro::Task<void> BookmarkService::storeFeedPosition(QString userID, QString server, qint64 since) {
  try {
    CachedV2Record<FeedPosition> record{server, {since}};
    co_await bound(cache_.saveRecord(std::move(record), userID, kFeedPositionCollection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    qCCritical(AppLog::data, "V2 SQLite feed position write failed: %s",
               qUtf8Printable(localizedDescription(std::current_exception())));
  }
}

// Returns true when the change feed was enough, and false when the list has to be loaded whole: no
// stored position, too many pages or an unreadable answer. It throws on a transport failure, a
// changed account or a cancelled run. Nothing is published until the last page is in, so leaving
// during paging keeps the list as it was.
QCoro::Task<bool> BookmarkService::refreshChangesOnly(QString userID, QString server,
                                                      std::shared_ptr<RefreshRun> run) {
  std::optional<qint64> since = co_await storedFeedPosition(userID, server);
  if (!since) co_return false;
  // The last word on each save, in feed order: changed (its preview) or deleted (none).
  QHash<QString, std::optional<V2BookmarkPreviewDTO>> last;
  for (int page = 0;; ++page) {
    // Pages gathered so far are dropped; since lives only in this coroutine, so the stored
    // position has not moved.
    if (page == kMaxChangePages) co_return false;
    V2BookmarkChangesDTO answer;
    std::exception_ptr failure;
    try {
      answer = co_await bound(v2().changesSince(*since, kChangesPageSize));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Loading the whole list would need the same unreachable server, so this failure goes to the
      // caller instead of returning false.
      if (isTransportFailure(failure)) std::rethrow_exception(failure);
      qCCritical(AppLog::data, "V2 change feed unreadable, paging the whole list [%s]",
                 qUtf8Printable(diagnosticCode(failure)));
      co_return false;
    }
    // The account or the run may have changed while the request was suspended, so both are checked
    // before the answer is used.
    const bool still = co_await stillAccount(userID);
    if (!still) throw BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated);
    if (run->isCancelled()) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled);
    for (V2BookmarkPreviewDTO& preview : answer.changed) {
      // Copied first, because the preview, with its id, is moved away in the next statement.
      const QString id = preview.id;
      last.insert(id, std::move(preview));
    }
    // Deletions go in after the changes of the same answer, so a save in both ends as deleted. A
    // later page that lists it as changed brings it back.
    for (const QString& id : std::as_const(answer.deleted)) last.insert(id, std::nullopt);
    const bool moved = answer.nextSince > *since;
    if (moved) since = answer.nextSince;
    // A page short of the limit is the last one. From 100, a full page with nextSince 180 leads to
    // a request from 180; if that answer also says 180, the loop stops, since asking again would
    // start from the same place.
    if (answer.mostOfOneKind < static_cast<std::size_t>(kChangesPageSize) || !moved) break;
  }
  std::vector<V2BookmarkPreviewDTO> changed;
  QStringList deleted;
  for (auto it = last.begin(); it != last.end(); ++it) {
    if (it.value()) {
      changed.push_back(std::move(*it.value()));
    } else {
      deleted.push_back(it.key());
    }
  }
  // Set even when nothing changed: the server has still answered for the whole span.
  latestPageRefreshedAt_ = epochSecondsNow();
  if (!changed.empty() || !deleted.isEmpty()) {
    const BookmarkListModel::Snapshot listed = model_.snapshot();
    // Captured by copy, since changed and deleted are needed again below, for a possible second
    // merge and for the cache.
    auto build = [listed, changed, deleted, userID] {
      return applyBookmarkChanges(*listed, changed, deleted, userID);
    };
    std::vector<Bookmark> updated = co_await bound(offMain(client_.pool(), std::move(build)));
    const bool current = co_await stillAccount(userID);
    if (!current) throw BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated);
    if (run->isCancelled()) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled);
    // Something else changed the list meanwhile (a created save): the changes go onto that.
    if (model_.snapshot() != listed) {
      // Frees the outdated result before the second merge builds its own. This merge runs on the
      // main thread with no suspension before publishing, so the list cannot change in between.
      updated = {};
      updated = applyBookmarkChanges(bookmarks(), changed, deleted, userID);
    }
    QSet<QString> changedIDs;
    for (const V2BookmarkPreviewDTO& preview : changed) changedIDs.insert(preview.id);
    publishBookmarks(std::move(updated));
    std::vector<Bookmark> written;
    // Taken from the published list rather than from changed, so the cache receives the merged
    // saves, not the bare previews.
    for (const Bookmark& save : bookmarks()) {
      if (changedIDs.contains(save.id())) written.push_back(save);
    }
    try {
      co_await bound(cache_.mergeBookmarks<Bookmark>(written, userID));
      for (const QString& id : std::as_const(deleted)) co_await bound(cache_.deleteBookmark(id, userID));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // The cache stays behind the list: the position is kept where it was, so the next start
      // asks for these changes again.
      qCCritical(AppLog::data, "V2 SQLite change write failed: %s",
                 qUtf8Printable(localizedDescription(std::current_exception())));
      co_return true;
    }
    // Reached only after the cache write succeeded; the failure path above returns before the
    // index and the widget are updated.
    indexBookmarks(written);
    for (const QString& id : std::as_const(deleted)) {
      if (surfaces_) surfaces_->removeFromIndex(id);
    }
    syncWidget();
  }
  // Stored last, once the cache holds the changes. Stored earlier, an interruption in between
  // would make the next refresh start past changes the cache never received.
  co_await storeFeedPosition(userID, server, *since);
  co_return true;
}

}  // namespace mivo
