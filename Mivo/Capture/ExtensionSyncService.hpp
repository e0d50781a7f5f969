// ExtensionSyncService: the application's intake of the pages the browser extension queued.
// A drain takes the app group's queued pages a batch at a time (off the main thread), saves the
// batch's addresses through `save` (the bookmark service's creation, each with the page's
// idempotency key) and takes the next batch once the server has answered, so it keeps the
// server's pace. A page leaves its queue only once its save is done or it is dropped (no address,
// or one that is not a web address): a quit or a crash mid-drain leaves the rest queued, and a
// page whose save was under way is sent again with its key, which the server answers with the
// save it already made. A failed page stays in its place for the next drain; a drain ends early
// when the server cannot be reached or a batch's save failed as a whole (signed out, say). Only
// one drain runs at a time; further requests while it runs are ignored.
// After a drain in which pages failed, the periodic drain backs off (twice the interval, then
// doubling up to `maxBackoff`) until a drain ends without failures; activation drains still run.
// While the server is not ready (the user's own server still starting) no drain starts: the one
// asked for meanwhile starts once it is, and the back-off earned while it was away ends then.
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
#include <vector>

#include "Bookmarks/BookmarkCreation.hpp"
#include "Capture/ExtensionPendingStore.hpp"

namespace mivo {

class ExtensionSyncService : public QObject {
  Q_OBJECT
 public:
  // Saves a batch of links, each with its key; one outcome per link, in order.
  using SaveLinks = std::function<QCoro::Task<std::vector<BookmarkCreation>>(std::vector<NewBookmark>)>;
  // How a drain sends its pages: `batch` at a time, and `pause` after each batch.
  struct Pacing {
    int batch = 100;
    std::chrono::milliseconds pause{0};
  };
  struct Options {
    std::chrono::milliseconds watchInterval{10000};
    std::chrono::milliseconds maxBackoff{std::chrono::minutes(5)};
    std::function<Pacing()> pacing;  // read as each drain starts; none: Pacing{}
  };

  // The store is shared with the pool work that uses it, which may outlive the service.
  ExtensionSyncService(std::shared_ptr<ExtensionPendingStore> store, QThreadPool& pool, SaveLinks save,
                       Options options, QObject* parent = nullptr);
  // A pause between batches ends with the service, which a drain under way then ends with.
  ~ExtensionSyncService() override;

  bool isProcessing() const { return isProcessing_; }
  // Starts a drain unless one runs; returns at once. Held while the server is not ready.
  void drainIfNeeded();
  // The server can take saves (true at first).
  void setServerReady(bool ready);
  bool isServerReady() const { return serverReady_; }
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
  // After each drain, with how many entries it took up and how many of them failed (and wait for
  // the next drain).
  void drainFinished(int taken, int requeued);

 private:
  QCoro::Task<std::pair<int, int>> drain();

  std::shared_ptr<ExtensionPendingStore> store_;
  QThreadPool& pool_;
  SaveLinks save_;
  Options options_;
  bool isProcessing_ = false;
  bool serverReady_ = true;
  bool drainHeld_ = false;  // a drain was asked for while the server was not ready
  void noteOutcome(int requeued);

  QTimer watch_;
  std::chrono::milliseconds backoff_;
  QDeadlineTimer resumeAt_;
};

}  // namespace mivo
