/*
 * Forwards the editor's calls to the canvas service and copes with its end: the guarded pointer
 * turns null when the service is destroyed. From then on reads answer empty, writes throw
 * ServiceClosed and arranging reports a failure in its outcome. The snap setting goes to the user
 * defaults, or stays in this object when there are none. The save timer passes a QTimer's timeout
 * to a stored callback.
 */
#include "Canvas/CanvasEditorStore.hpp"

#include "Canvas/CanvasService.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

CanvasServiceEditorStore::CanvasServiceEditorStore(CanvasService& service, QObject* parent)
    : CanvasEditorStore(parent), service_(&service) {
  connect(&service, &CanvasService::canvasesChanged, this, &CanvasEditorStore::canvasesChanged);
  connect(&service, &CanvasService::libraryChanged, this, &CanvasEditorStore::libraryChanged);
}

std::optional<MivoCanvas> CanvasServiceEditorStore::canvasById(const QString& id) const {
  return service_ ? service_->canvasById(id) : std::nullopt;
}

QCoro::Task<MivoCanvas> CanvasServiceEditorStore::updateGraph(QString canvasId, std::vector<CanvasNode> nodes,
                                                              std::vector<CanvasConnection> connections,
                                                              std::optional<CanvasWriteBase> base) {
  // Thrown inside a coroutine, so the task carries it and the caller meets it when awaiting the
  // result, not at the call.
  if (!service_) throw ServiceClosed();
  co_return co_await service_->updateGraph(std::move(canvasId), std::move(nodes), std::move(connections),
                                           std::move(base));
}

QCoro::Task<void> CanvasServiceEditorStore::renameCanvas(QString canvasId, QString title) {
  if (!service_) throw ServiceClosed();
  (void)co_await service_->renameCanvas(std::move(canvasId), std::move(title));
}

QCoro::Task<void> CanvasServiceEditorStore::deleteCanvas(QString canvasId) {
  if (!service_) throw ServiceClosed();
  co_await service_->deleteCanvas(std::move(canvasId));
}

QCoro::Task<CanvasArrangeOutcome> CanvasServiceEditorStore::arrange(std::vector<CanvasNode> nodes) {
  // A missing assistant is answered as a failed outcome with a message, not as an exception like
  // the writes.
  if (!service_ || !service_->ask())
    co_return CanvasArrangeOutcome{false, {}, QStringLiteral("Ask Mivo is not available.")};
  co_return co_await CanvasArranger::arrange(std::move(nodes), service_->notes(), service_->bookmarks(),
                                             service_->ask());
}

const std::vector<Note>& CanvasServiceEditorStore::notes() const {
  // The function returns a reference, so the empty list has to outlive the call.
  static const std::vector<Note> none;
  return service_ ? service_->notes() : none;
}

BookmarkRows CanvasServiceEditorStore::bookmarks() const {
  static const std::vector<Bookmark> none;
  return service_ ? service_->bookmarks() : none;
}

namespace {

// Saved choices are found by this text; changing it would leave them unread.
const QString kSnapToGridKey = QStringLiteral("MivoCanvasSnapToGrid");

}  // namespace

bool CanvasServiceEditorStore::snapToGrid() const {
  UserDefaults* defaults = service_ ? service_->defaults() : nullptr;
  if (!defaults) return snapWithoutDefaults_;
  // Only the exact text "true" means on.
  return defaults->string(kSnapToGridKey) == QStringLiteral("true");
}

void CanvasServiceEditorStore::setSnapToGrid(bool on) {
  UserDefaults* defaults = service_ ? service_->defaults() : nullptr;
  if (!defaults) {
    // Without user defaults the choice lasts only as long as this object.
    snapWithoutDefaults_ = on;
    return;
  }
  defaults->setString(kSnapToGridKey, on ? QStringLiteral("true") : QStringLiteral("false"));
}

QtCanvasSaveTimer::QtCanvasSaveTimer() {
  timer_.setSingleShot(true);
  // The lambda needs no context object: the timer is a member, so the connection ends with this
  // object.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (fire_) fire_();
  });
}

void QtCanvasSaveTimer::start(int milliseconds, std::function<void()> fire) {
  fire_ = std::move(fire);
  // Starting a running timer begins its wait again: start(400) at 0 ms and again at 300 ms fires
  // once, at 700 ms, with the second callback.
  timer_.start(milliseconds);
}

}  // namespace mivo
