#include "Capture/ExtensionSyncService.hpp"

#include <QUrl>
#include <algorithm>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/AppLog.hpp"
#include "Data/OffMain.hpp"
#include "Data/OwnedPause.hpp"
#include "Data/ServiceLifetime.hpp"

namespace mivo {

namespace {

using mivo_safari_extension::SaveEntry;
using mivo_safari_extension::SaveQueue;

QString entryURL(const SaveEntry& entry) {
  const auto found = entry.find("url");
  return found == entry.end() ? QString() : QString::fromStdString(found->second);
}

// An address the bookmark service can save: absolute http or https with a host.
bool isWebAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// The address as the log shows it: its first 60 characters, without a user name and password.
QString shownAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return (url.userInfo().isEmpty() ? text : url.adjusted(QUrl::RemoveUserInfo).toString()).left(60);
}

}  // namespace

ExtensionSyncService::ExtensionSyncService(std::shared_ptr<ExtensionPendingStore> store, QThreadPool& pool,
                                           SaveLinks save, Options options, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      pool_(pool),
      save_(std::move(save)),
      options_(std::move(options)),
      backoff_(options_.watchInterval) {
  watch_.setInterval(options_.watchInterval);
  connect(&watch_, &QTimer::timeout, this, [this] { watchPass(); });
}

bool ExtensionSyncService::watchPass() {
  if (!serverReady_) {
    drainHeld_ = true;
    return false;
  }
  if (isProcessing_ || !resumeAt_.hasExpired()) return false;
  drainIfNeeded();
  return true;
}

void ExtensionSyncService::noteOutcome(int requeued) {
  if (requeued == 0) {
    backoff_ = options_.watchInterval;
    resumeAt_ = QDeadlineTimer();
    return;
  }
  // Failures are mostly transient (offline, signed out, server away): wait longer each time.
  backoff_ = std::min(backoff_ * 2, std::max(options_.maxBackoff, options_.watchInterval));
  resumeAt_ = QDeadlineTimer(backoff_);
}

void ExtensionSyncService::drainIfNeeded() {
  if (!serverReady_) {
    drainHeld_ = true;
    return;
  }
  if (isProcessing_) return;
  isProcessing_ = true;
  QCoro::connect(processPendingSaves(), this, [] {});
}

void ExtensionSyncService::setServerReady(bool ready) {
  if (ready == serverReady_) return;
  serverReady_ = ready;
  if (!ready) return;
  // What failed while the server was away says nothing about it now.
  backoff_ = options_.watchInterval;
  resumeAt_ = QDeadlineTimer();
  if (std::exchange(drainHeld_, false)) drainIfNeeded();
}

void ExtensionSyncService::startWatching() {
  if (!watch_.isActive()) watch_.start();
}

ExtensionSyncService::~ExtensionSyncService() { endWaitsOf(*this); }

QCoro::Task<void> ExtensionSyncService::processPendingSaves() {
  isProcessing_ = true;
  std::pair<int, int> counts;
  try {
    counts = co_await drain();
  } catch (const ServiceClosed&) {
    co_return;  // the service is gone; nothing of it may be touched
  }
  isProcessing_ = false;
  if (counts.first > 0) noteOutcome(counts.second);
  Q_EMIT drainFinished(counts.first, counts.second);
}

QCoro::Task<std::pair<int, int>> ExtensionSyncService::drain() {
  const Pacing pacing = options_.pacing ? options_.pacing() : Pacing{};
  const auto batchSize = static_cast<std::size_t>(std::max(pacing.batch, 1));
  // `done`: the pages saved or dropped and not yet taken out of the store (the next read takes
  // them out); `skip`: the pages that failed in this drain, left queued for the next.
  ExtensionPendingStore::Keys done;
  ExtensionPendingStore::Keys skip;
  int taken = 0;
  // The pages of this drain: those queued when it began, and any a handler queues meanwhile.
  int total = 0;
  for (bool more = true; more;) {
    using Read = std::pair<std::optional<SaveQueue>, std::size_t>;
    QCoro::Task<Read> read = offMain(pool_, [store = store_, done, skip, batchSize] {
      std::size_t waiting = 0;
      std::optional<SaveQueue> batch = store->next(done, skip, batchSize, &waiting);
      return Read{std::move(batch), waiting};
    });
    auto [batch, waiting] = co_await whileAlive(this, std::move(read));
    // A store that cannot be read or written leaves the saved pages queued: sent again later,
    // their keys have the server answer with the saves it made.
    if (!batch) break;
    done.clear();
    if (batch->empty()) break;
    total = std::max(total, taken + static_cast<int>(batch->size() + waiting));
    if (taken == 0) qCInfo(AppLog::extensionSync, "Processing %d pending saves", total);
    std::vector<NewBookmark> links;
    std::vector<std::string> keys;
    std::vector<int> positions;  // each link's place in the drain, from 1
    for (const SaveEntry& entry : *batch) {
      ++taken;
      std::string key(mivo_safari_extension::request_key(entry));
      const QString url = entryURL(entry);
      if (url.isEmpty()) {
        done.insert(std::move(key));
        continue;
      }
      if (!isWebAddress(url)) {
        qCWarning(AppLog::extensionSync, "Dropped %d: not a web address", taken);
        done.insert(std::move(key));
        continue;
      }
      links.push_back({url, std::nullopt, QString::fromStdString(key)});
      keys.push_back(std::move(key));
      positions.push_back(taken);
    }
    if (links.empty()) continue;
    std::vector<QString> urls;
    urls.reserve(links.size());
    for (const NewBookmark& link : links) urls.push_back(link.url);
    std::vector<BookmarkCreation> outcomes;
    try {
      outcomes = co_await whileAlive(this, save_(std::move(links)));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // Nothing of the batch was saved (signed out, say): the next batch would fare no better.
      outcomes.assign(keys.size(), BookmarkCreation{std::nullopt, std::current_exception()});
      more = false;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::exception_ptr failure = i < outcomes.size() ? outcomes[i].failure : nullptr;
      if (i < outcomes.size() && !failure) {
        qCInfo(AppLog::extensionSync, "Saved %d/%d: %s", positions[i], total,
               qUtf8Printable(shownAddress(urls[i])));
        done.insert(keys[i]);
        continue;
      }
      qCCritical(AppLog::extensionSync, "Failed to save %s: %s", qUtf8Printable(shownAddress(urls[i])),
                 qUtf8Printable(failure ? localizedDescription(failure) : QStringLiteral("no answer")));
      skip.insert(keys[i]);
      // The rest waits for the server to answer again.
      if (!failure || isTransportFailure(failure)) more = false;
    }
    if (more && pacing.pause.count() > 0) co_await whileAlive(this, pauseFor(*this, pacing.pause));
  }
  if (!done.empty()) {
    QCoro::Task<bool> removal = offMain(pool_, [store = store_, done] { return store->remove(done); });
    (void)co_await whileAlive(this, std::move(removal));
  }
  if (taken > 0)
    qCInfo(AppLog::extensionSync, "Finished processing %d pending saves; %zu queued for retry", taken,
           skip.size());
  co_return std::pair{taken, int(skip.size())};
}

}  // namespace mivo
