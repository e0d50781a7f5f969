#include "Capture/ExtensionSyncService.hpp"

#include <qcoro/qcorotimer.h>
#include <QUrl>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/OffMain.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Shell/Console.hpp"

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

}  // namespace

ExtensionSyncService::ExtensionSyncService(std::shared_ptr<ExtensionPendingStore> store, QThreadPool& pool,
                                           SaveLink save, Options options, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      pool_(pool),
      save_(std::move(save)),
      options_(options),
      backoff_(options.watchInterval) {
  watch_.setInterval(options_.watchInterval);
  connect(&watch_, &QTimer::timeout, this, [this] { watchPass(); });
}

bool ExtensionSyncService::watchPass() {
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
  if (isProcessing_) return;
  isProcessing_ = true;
  QCoro::connect(processPendingSaves(), this, [] {});
}

void ExtensionSyncService::startWatching() {
  if (!watch_.isActive()) watch_.start();
}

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
  QCoro::Task<std::optional<ExtensionPendingStore::Pending>> take =
      offMain(pool_, [store = store_] { return store->takeAll(); });
  std::optional<ExtensionPendingStore::Pending> pending = co_await whileAlive(this, std::move(take));
  SaveQueue work = std::exchange(unreturned_, {});
  if (pending) {
    work.insert(work.end(), pending->safari.begin(), pending->safari.end());
    work.insert(work.end(), pending->share.begin(), pending->share.end());
  }
  const auto total = static_cast<qsizetype>(work.size());
  if (total == 0) co_return std::pair{0, 0};
  consoleLine(QStringLiteral("[ExtensionSync] Processing %1 pending saves").arg(total));
  SaveQueue failed;
  for (qsizetype i = 0; i < total; ++i) {
    const QString url = entryURL(work[std::size_t(i)]);
    if (url.isEmpty()) continue;
    if (!isWebAddress(url)) {
      consoleLine(QStringLiteral("[ExtensionSync] Dropped %1/%2: not a web address").arg(i + 1).arg(total));
      continue;
    }
    try {
      co_await whileAlive(this, save_(url));
      consoleLine(QStringLiteral("[ExtensionSync] Saved %1/%2: %3").arg(i + 1).arg(total).arg(url.left(60)));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      consoleLine(QStringLiteral("[ExtensionSync] Failed to save %1: %2")
                      .arg(url.left(60), localizedDescription(std::current_exception())));
      failed.push_back(work[std::size_t(i)]);
    }
    if (i < total - 1 && options_.pauseBetweenSaves.count() > 0)
      co_await whileAlive(this, QCoro::sleepFor(options_.pauseBetweenSaves));
  }
  if (!failed.empty()) {
    // Named, not a temporary of the await (the work holds copies).
    QCoro::Task<bool> requeue = offMain(pool_, [store = store_, failed] { return store->requeue(failed); });
    const bool stored = co_await whileAlive(this, std::move(requeue));
    if (!stored) unreturned_ = failed;
  }
  consoleLine(QStringLiteral("[ExtensionSync] Finished processing %1 pending saves; %2 queued for retry")
                  .arg(total)
                  .arg(failed.size()));
  co_return std::pair{int(total), int(failed.size())};
}

}  // namespace mivo
