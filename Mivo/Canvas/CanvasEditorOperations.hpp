// CanvasEditorOperations: the canvas editor's work with the canvas store: the debounced graph
// save (0.4 s after the last edit; a flush writes it at once; one write at a time, each over the
// base its editor names when it leaves), renaming and deleting the canvas,
// and the state of the header's long operations: whether auto-arrange runs, its last failure,
// and whether a delete waits for confirmation. Each property notifies on its own signal, only
// when it changed. A write that fails is logged. QML reaches it as the editor's `operations`.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Canvas/CanvasEditorGraph.hpp"
#include "Canvas/CanvasEditorStore.hpp"

namespace mivo {

class CanvasEditorOperations : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its operations.")
  Q_PROPERTY(bool arranging READ arranging NOTIFY arrangingChanged)
  Q_PROPERTY(QString arrangeError READ arrangeError NOTIFY arrangeErrorChanged)
  Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY confirmingDeleteChanged)

 public:
  static constexpr int kSaveDelayMs = 400;

  using QObject::QObject;
  ~CanvasEditorOperations() override;

  // Writes a pending save to the old store first; without a timer a QTimer is made.
  void setStore(std::shared_ptr<CanvasEditorStore> store, std::unique_ptr<CanvasSaveTimer> timer);
  const std::shared_ptr<CanvasEditorStore>& store() const { return store_; }
  // What a save of the canvas starts from, asked when the save leaves; none: the stored copy.
  using BaseOf = std::function<std::optional<CanvasWriteBase>(const QString& canvasId)>;
  void setBaseOf(BaseOf baseOf) { baseOf_ = std::move(baseOf); }

  // Saves `graph` as canvas `canvasId` once no edit followed for the save delay.
  void scheduleSave(const QString& canvasId, const CanvasEditorGraph& graph);
  // Writes a pending save now.
  Q_INVOKABLE void flushPendingSave();
  // Forgets a pending save unwritten.
  void dropPendingSave();
  bool isSavePending() const { return pendingSave_.has_value(); }
  // A save has left and not ended yet.
  bool isSaving() const { return savesUnderWay_ > 0; }
  void renameCanvas(const QString& canvasId, const QString& title);
  // Forgets a pending save, which would write to the canvas going away, and deletes it.
  void deleteCanvas(const QString& canvasId);

  bool arranging() const { return arranging_; }
  void setArranging(bool running);
  QString arrangeError() const { return arrangeError_; }
  void setArrangeError(const QString& message);
  Q_INVOKABLE void dismissArrangeError() { setArrangeError({}); }
  bool confirmingDelete() const { return confirmingDelete_; }
  void setConfirmingDelete(bool confirming);
  Q_INVOKABLE void cancelDeleteCanvas() { setConfirmingDelete(false); }

 Q_SIGNALS:
  void arrangingChanged();
  void arrangeErrorChanged();
  void confirmingDeleteChanged();
  // A save left over `base` ended; `stored` is the canvas as written, none when it failed.
  void saveEnded(const QString& canvasId, const std::optional<CanvasWriteBase>& base,
                 const std::optional<MivoCanvas>& stored);

 private:
  struct PendingSave {
    QString canvasId;
    std::vector<CanvasNode> nodes;
    std::vector<CanvasConnection> connections;
  };
  void writePendingSave(bool evenWhileSaving);

  std::shared_ptr<CanvasEditorStore> store_;
  std::unique_ptr<CanvasSaveTimer> timer_;
  std::optional<PendingSave> pendingSave_;
  BaseOf baseOf_;
  int savesUnderWay_ = 0;
  bool arranging_ = false;
  QString arrangeError_;
  bool confirmingDelete_ = false;
};

// What a failed store call says to the user.
QString canvasEditorErrorText(const std::exception& error);

}  // namespace mivo
