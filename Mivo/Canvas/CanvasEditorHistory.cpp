/*
 * Keeps undo and redo as two stacks with the newest step at the back. Taking a step pops one stack
 * and pushes the caller's current graph on the other, all inside changeStacks(), which compares
 * both flags before and after.
 */
#include "Canvas/CanvasEditorHistory.hpp"

namespace mivo {

template <class Change>
void CanvasEditorHistory::changeStacks(Change change) {
  const bool couldUndo = canUndo(), couldRedo = canRedo();
  change();
  if (couldUndo != canUndo()) Q_EMIT canUndoChanged();
  if (couldRedo != canRedo()) Q_EMIT canRedoChanged();
}

void CanvasEditorHistory::push(Snapshot before) {
  changeStacks([&] {
    undoStack_.push_back(std::move(before));
    // Drops the oldest steps: at 51, 51 - 50 = 1 goes.
    if (undoStack_.size() > kUndoLimit)
      undoStack_.erase(undoStack_.begin(),
                       undoStack_.begin() + static_cast<std::ptrdiff_t>(undoStack_.size() - kUndoLimit));
    redoStack_.clear();
  });
}

std::optional<CanvasEditorHistory::Snapshot> CanvasEditorHistory::takeUndo(Snapshot current) {
  if (undoStack_.empty()) return std::nullopt;
  std::optional<Snapshot> step;
  changeStacks([&] {
    step = std::move(undoStack_.back());
    undoStack_.pop_back();
    redoStack_.push_back(std::move(current));
  });
  return step;
}

std::optional<CanvasEditorHistory::Snapshot> CanvasEditorHistory::takeRedo(Snapshot current) {
  if (redoStack_.empty()) return std::nullopt;
  std::optional<Snapshot> step;
  changeStacks([&] {
    step = std::move(redoStack_.back());
    redoStack_.pop_back();
    // Needs no trim: push() empties redo, so both stacks together hold at most 50.
    undoStack_.push_back(std::move(current));
  });
  return step;
}

void CanvasEditorHistory::clear() {
  changeStacks([&] {
    undoStack_.clear();
    redoStack_.clear();
  });
}

}  // namespace mivo
