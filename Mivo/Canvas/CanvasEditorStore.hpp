// CanvasEditorStore: what the canvas editor needs of the canvas store, the notes and the saves:
// the stored canvas, the graph, title and delete writes, the arranger, the snap-to-grid user
// setting ("MivoCanvasSnapToGrid", shared by every canvas), and a signal when any of them
// changed. `CanvasServiceEditorStore` is the application's, over CanvasService; tests hand
// the editor a fake. Main thread only.
//
// CanvasSaveTimer: the editor's one-shot debounce timer (a QTimer in the application, a fake
// clock in tests). Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Canvas/CanvasArranger.hpp"
#include "Canvas/CanvasService.hpp"
#include "Canvas/MivoCanvas.hpp"
#include "Data/Note.hpp"

namespace mivo {

class CanvasEditorStore : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual std::optional<MivoCanvas> canvasById(const QString& id) const = 0;
  // Writes the graph over `base` (the graph and version the editor showed) and answers the
  // canvas as stored, which holds the other device's changes too when it wrote meanwhile.
  virtual QCoro::Task<MivoCanvas> updateGraph(QString canvasId, std::vector<CanvasNode> nodes,
                                              std::vector<CanvasConnection> connections,
                                              std::optional<CanvasWriteBase> base) = 0;
  virtual QCoro::Task<void> renameCanvas(QString canvasId, QString title) = 0;
  virtual QCoro::Task<void> deleteCanvas(QString canvasId) = 0;
  virtual QCoro::Task<CanvasArrangeOutcome> arrange(std::vector<CanvasNode> nodes) = 0;
  virtual const std::vector<Note>& notes() const = 0;
  virtual BookmarkRows bookmarks() const = 0;
  virtual bool snapToGrid() const = 0;
  virtual void setSnapToGrid(bool on) = 0;

 Q_SIGNALS:
  // The stored canvases changed (a load, a save, a rename or a delete coming back).
  void canvasesChanged();
  // The notes or saves changed.
  void libraryChanged();
};

class CanvasServiceEditorStore final : public CanvasEditorStore {
  Q_OBJECT

 public:
  explicit CanvasServiceEditorStore(CanvasService& service, QObject* parent = nullptr);
  std::optional<MivoCanvas> canvasById(const QString& id) const override;
  QCoro::Task<MivoCanvas> updateGraph(QString canvasId, std::vector<CanvasNode> nodes,
                                      std::vector<CanvasConnection> connections,
                                      std::optional<CanvasWriteBase> base) override;
  QCoro::Task<void> renameCanvas(QString canvasId, QString title) override;
  QCoro::Task<void> deleteCanvas(QString canvasId) override;
  QCoro::Task<CanvasArrangeOutcome> arrange(std::vector<CanvasNode> nodes) override;
  const std::vector<Note>& notes() const override;
  BookmarkRows bookmarks() const override;
  bool snapToGrid() const override;
  void setSnapToGrid(bool on) override;

 private:
  QPointer<CanvasService> service_;
  bool snapWithoutDefaults_ = false;
};

class CanvasSaveTimer {
 public:
  virtual ~CanvasSaveTimer() = default;
  // Replaces any pending shot.
  virtual void start(int milliseconds, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class QtCanvasSaveTimer final : public CanvasSaveTimer {
 public:
  QtCanvasSaveTimer();
  void start(int milliseconds, std::function<void()> fire) override;
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace mivo
