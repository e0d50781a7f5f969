// CanvasEditorHistory: the canvas editor's undo and redo stacks of graph snapshots (at most 50
// undo steps; a new step empties redo). `canUndo` and `canRedo` notify on their own signals, only
// when they changed. QML reaches it as the editor's `history`; the editor applies the snapshots.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <cstddef>
#include <optional>
#include <vector>

#include "Canvas/MivoCanvas.hpp"

namespace mivo {

class CanvasEditorHistory : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its history.")
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)

 public:
  struct Snapshot {
    std::vector<CanvasNode> nodes;
    std::vector<CanvasConnection> connections;
  };
  static constexpr std::size_t kUndoLimit = 50;

  using QObject::QObject;

  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  std::size_t undoDepth() const { return undoStack_.size(); }
  std::size_t redoDepth() const { return redoStack_.size(); }

  // A new step: `before` is the graph as it was; redo empties.
  void push(Snapshot before);
  // The step to go back to, with `current` kept for redo; none when there is none.
  std::optional<Snapshot> takeUndo(Snapshot current);
  // The step to go forward to, with `current` kept for undo; none when there is none.
  std::optional<Snapshot> takeRedo(Snapshot current);
  void clear();

 Q_SIGNALS:
  void canUndoChanged();
  void canRedoChanged();

 private:
  // Runs `change` and notifies what it changed.
  template <class Change>
  void changeStacks(Change change);

  std::vector<Snapshot> undoStack_, redoStack_;
};

}  // namespace mivo
