// ExtensionSyncService: the application's intake of the pages the browser extension queued.
// A drain takes both app-group queues (off the main thread), saves each entry's address in turn
// through `save` (the bookmark service's creation) with a pause between saves, drops entries
// without an address or whose address is not a web address, and puts failed entries back for
// the next drain. Only one drain runs at a time; further requests while it runs are ignored.
// After a drain that put entries back, the periodic drain backs off (twice the interval, then
// doubling up to `maxBackoff`) until a drain ends without failures; activation drains still run.
// Console lines start with "[ExtensionSync] ". Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDeadlineTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "Capture/ExtensionPendingStore.hpp"

namespace mivo {

class ExtensionSyncService : public QObject {
  Q_OBJECT
 public:
  // Saves one address; throws when the save fails.
  using SaveLink = std::function<QCoro::Task<void>(QString url)>;
  struct Options {
    std::chrono::milliseconds pauseBetweenSaves{1000};
    std::chrono::milliseconds watchInterval{10000};
    std::chrono::milliseconds maxBackoff{std::chrono::minutes(5)};
  };

  // The store is shared with the pool work that uses it, which may outlive the service.
  ExtensionSyncService(std::shared_ptr<ExtensionPendingStore> store, QThreadPool& pool, SaveLink save,
                       Options options, QObject* parent = nullptr);

  bool isProcessing() const { return isProcessing_; }
  // Starts a drain unless one runs; returns at once.
  void drainIfNeeded();
  // Starts, once, a drain every watch interval (skipped while one runs) for the life of the
  // service.
  void startWatching();
  // One pass of the periodic drain: starts a drain unless one runs or the back-off holds.
  bool watchPass();
  // How long the periodic drain waits after the last drain; the interval when nothing failed.
  std::chrono::milliseconds backoff() const { return backoff_; }
  // One drain; never fails. Ends with `isProcessing` false.
  QCoro::Task<void> processPendingSaves();

 Q_SIGNALS:
  // After each drain, with how many entries it took and how many it put back.
  void drainFinished(int taken, int requeued);

 private:
  QCoro::Task<std::pair<int, int>> drain();

  std::shared_ptr<ExtensionPendingStore> store_;
  QThreadPool& pool_;
  SaveLink save_;
  Options options_;
  bool isProcessing_ = false;
  void noteOutcome(int requeued);

  QTimer watch_;
  std::chrono::milliseconds backoff_;
  QDeadlineTimer resumeAt_;
  // Failed entries that could not be put back into the store yet; tried first next time.
  mivo_safari_extension::SaveQueue unreturned_;
};

}  // namespace mivo
