/*
 * Holds at most one unsaved graph and writes it to the store once the debounce timer fires, or at
 * once on a flush. Each write runs as a coroutine that reports through saveEnded and then sends on
 * whatever graph was scheduled meanwhile. Rename and delete are separate tasks whose failures
 * reach only the log. The setters at the end keep the arrange and delete-confirmation state and
 * signal real changes only.
 */
#include "Canvas/CanvasEditorOperations.hpp"

#include <QPointer>

#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

QString canvasEditorErrorText(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  return failureSentence(error);
}

CanvasEditorOperations::~CanvasEditorOperations() { flushPendingSave(); }

// Flushes first, so a graph still waiting goes to the store it was scheduled under.
void CanvasEditorOperations::setStore(std::shared_ptr<CanvasEditorStore> store,
                                      std::unique_ptr<CanvasSaveTimer> timer) {
  flushPendingSave();
  store_ = std::move(store);
  timer_ = timer ? std::move(timer) : std::make_unique<QtCanvasSaveTimer>();
}

// Replaces the waiting graph whole: three edits before the timer fires make one write, of the
// third.
void CanvasEditorOperations::scheduleSave(const QString& canvasId, const CanvasEditorGraph& graph) {
  pendingSave_ = PendingSave{canvasId, graph.nodes(), graph.connections()};
  timer_->start(kSaveDelayMs, [this] { writePendingSave(false); });
}

void CanvasEditorOperations::flushPendingSave() {
  if (!pendingSave_) return;
  if (timer_) timer_->stop();
  writePendingSave(true);
}

void CanvasEditorOperations::dropPendingSave() {
  if (timer_) timer_->stop();
  pendingSave_.reset();
}

void CanvasEditorOperations::writePendingSave(bool evenWhileSaving) {
  if (!pendingSave_ || !store_) return;
  // The debounce's save leaves when the one under way ends, over what that one stored; a flush
  // (a closing editor, the quit) sends it at once.
  if (savesUnderWay_ > 0 && !evenWhileSaving) return;
  // Emptied before the task starts, so an edit made during the write becomes a new pending save.
  PendingSave save = std::move(*pendingSave_);
  pendingSave_.reset();
  // Asked for at sending, not at scheduling, so a save that waited gets the base as it stands
  // after the previous one ended.
  std::optional<CanvasWriteBase> base = baseOf_ ? baseOf_(save.canvasId) : std::nullopt;
  // A count, not a flag, because a flush can overlap a save under way.
  ++savesUnderWay_;
  // The task holds the store, so a save flushed as the editor closes still completes.
  [](QPointer<CanvasEditorOperations> self, std::shared_ptr<CanvasEditorStore> store, PendingSave graph,
     std::optional<CanvasWriteBase> startedFrom) -> QCoro::Task<void> {
    // Stays empty on failure or cancellation; saveEnded is emitted even then.
    std::optional<MivoCanvas> stored;
    try {
      stored = co_await store->updateGraph(graph.canvasId, std::move(graph.nodes),
                                           std::move(graph.connections), startedFrom);
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      qCCritical(AppLog::canvasView, "graph save failed: %s", qUtf8Printable(canvasEditorErrorText(error)));
    }
    if (!self) co_return;
    --self->savesUnderWay_;
    // Emitted before the next write, so a listener can renew the base first.
    Q_EMIT self->saveEnded(graph.canvasId, startedFrom, stored);
    // Checks self again, as a listener may have deleted it. If the timer fired mid-save, the count
    // was 1 and the graph stayed; now, at 0 with the timer idle, it leaves here. A running timer
    // will send it itself.
    if (self && self->pendingSave_ && !(self->timer_ && self->timer_->isActive()))
      self->writePendingSave(false);
  }(QPointer<CanvasEditorOperations>(this), store_, std::move(save), std::move(base));
}

void CanvasEditorOperations::renameCanvas(const QString& canvasId, const QString& title) {
  if (!store_) return;
  // Values come as parameters, which the coroutine frame keeps; captures would die with the
  // temporary lambda.
  [](std::shared_ptr<CanvasEditorStore> store, QString id, QString trimmed) -> QCoro::Task<void> {
    try {
      co_await store->renameCanvas(id, trimmed);
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      qCCritical(AppLog::canvasView, "title save failed: %s", qUtf8Printable(canvasEditorErrorText(error)));
    }
  }(store_, canvasId, title);
}

void CanvasEditorOperations::deleteCanvas(const QString& canvasId) {
  if (!store_) return;
  // Otherwise the timer could write a graph to the canvas after its deletion.
  dropPendingSave();
  [](std::shared_ptr<CanvasEditorStore> store, QString id) -> QCoro::Task<void> {
    try {
      co_await store->deleteCanvas(id);
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      qCCritical(AppLog::canvasView, "delete failed: %s", qUtf8Printable(canvasEditorErrorText(error)));
    }
  }(store_, canvasId);
}

void CanvasEditorOperations::setArranging(bool running) {
  if (arranging_ == running) return;
  arranging_ = running;
  Q_EMIT arrangingChanged();
}

void CanvasEditorOperations::setArrangeError(const QString& message) {
  if (arrangeError_ == message) return;
  arrangeError_ = message;
  Q_EMIT arrangeErrorChanged();
}

void CanvasEditorOperations::setConfirmingDelete(bool confirming) {
  if (confirmingDelete_ == confirming) return;
  confirmingDelete_ = confirming;
  Q_EMIT confirmingDeleteChanged();
}

}  // namespace mivo
