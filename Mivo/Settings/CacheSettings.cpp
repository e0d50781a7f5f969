/*
 * Runs one clearing as a coroutine: the database copies go first, then the in-memory caches,
 * images and cached settings, and after that the signed-in account's data is loaded again.
 * clearing_ bars a second run, and message_ with messageIsError_ carries the outcome, published
 * through stateChanged. Each resumption checks alive_ before it touches a member, because the
 * object may have been destroyed during the wait.
 */
#include "Settings/CacheSettings.hpp"

#include <optional>

#include "Bookmarks/BookmarkFeed.hpp"
#include "Canvas/CanvasService.hpp"
#include "Collections/MacCustomCollectionStore.hpp"
#include "Data/AppLog.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/V2LibraryDataAPI.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "External/ExternalComposition.hpp"
#include "Notes/NoteService.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

CacheSettings::CacheSettings(Dependencies deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

void CacheSettings::clearCachedDefaults(UserDefaults& defaults) {
  for (const char* key : {"mac.collection.cache.v1", "mac.custom-collections.cache.v1",
                          "cachedWeeklyNarrative", "lastWeeklyNarrativeFetch", "cachedUnexpectedConnection",
                          "cachedIdentityNarrative", "lastMindInsightFetch"})
    defaults.remove(QString::fromLatin1(key));
  for (const QString& key : defaults.keys())
    if (key.startsWith(QLatin1String("mac.library.v2.")) || key.startsWith(QLatin1String("mac.reflect.")))
      defaults.remove(key);
}

void CacheSettings::pageShown() {
  if (message_.isEmpty() && !messageIsError_) return;
  message_.clear();
  messageIsError_ = false;
  Q_EMIT stateChanged();
}

// The task starts running at once, and dropping its handle does not cancel it.
void CacheSettings::clearLocalCache() { auto task = clear(); }

QCoro::Task<void> CacheSettings::clear() {
  if (clearing_) co_return;
  // A weak reference held in the coroutine's own frame, so it can still be asked after this object
  // is gone.
  const std::weak_ptr<bool> alive = alive_;
  clearing_ = true;
  message_.clear();
  messageIsError_ = false;
  Q_EMIT stateChanged();
  QStringList issues;
  // Read once, so the clearing and the reload concern the same account even if the sign-in changes
  // during a wait.
  const std::optional<QString> owner = deps_.owner();

  try {
    co_await deps_.cache.clearCachedCopies(owner);
  } catch (const std::exception& error) {
    // A failure here is noted and the remaining caches are still cleared.
    issues << QString::fromUtf8(error.what());
  }
  if (alive.expired()) co_return;
  deps_.libraryData.invalidate(owner);
  co_await deps_.mediaURLs.clearCache();
  if (alive.expired()) co_return;
  deps_.external.clearCaches();
  deps_.collections.reset();
  deps_.images.clearCaches();
  clearCachedDefaults(deps_.defaults);
  deps_.resetSaves();
  deps_.notes.reset();
  deps_.canvases.reset();

  // The cache is gone either way: a failed reload is told apart from data left behind.
  std::optional<QString> reloadFailure;
  // All the emptying is done by now. Of the reloads below, only the saves feed reloadFailure; the
  // notes and canvases refreshes are started without waiting for them.
  if (owner) {
    try {
      co_await deps_.saves.refreshBookmarks(10000, false);
    } catch (const std::exception& error) {
      reloadFailure = failureSentence(error);
    }
    if (alive.expired()) co_return;
    if (deps_.selfHosted()) deps_.notes.startSelfHostPolling();
    deps_.notes.refresh(true);
    deps_.canvases.refresh(true);
    co_await deps_.collections.refresh(*owner, true);
    if (alive.expired()) co_return;
  }

  // Data left behind outranks a failed reload: when both happen, only the first is reported.
  if (!issues.isEmpty()) {
    messageIsError_ = true;
    message_ = QStringLiteral("Some cached data could not be removed. Please try again.");
    qCCritical(AppLog::data).noquote() << QStringLiteral("Local cache clear had %1 issue(s): %2")
                                              .arg(issues.size())
                                              .arg(issues.join(QStringLiteral(" | ")));
  } else if (reloadFailure) {
    messageIsError_ = true;
    message_ = QStringLiteral("Cache cleared, but fresh data could not be loaded: ") + *reloadFailure;
    qCWarning(AppLog::data).noquote()
        << QStringLiteral("Reload after the cache clear failed: ") + *reloadFailure;
  } else {
    // Nothing was reloaded when nobody is signed in.
    message_ =
        owner ? QStringLiteral("Cache cleared and fresh data reloaded.") : QStringLiteral("Cache cleared.");
  }
  // Dropped before the signal, so the page sees the outcome and the end of the run together.
  clearing_ = false;
  Q_EMIT stateChanged();
}

}  // namespace mivo
