// VimKeyHandler: Vim-style modal keys over a text editor's standard actions. Insert mode types
// as usual; normal and visual mode turn single keys (after the user's keymap) into motions,
// selection changes, clipboard, delete and undo actions; "g g" is the one two-key sequence. No
// counts, registers or operators. Escape returns to normal mode from any mode. Main thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "Notes/TextEditActions.hpp"
#include "Shell/MivoKeymap.hpp"

namespace mivo {

class VimKeyHandler {
 public:
  using Remap = std::function<QString(const QString& key, VimMode mode)>;

  // `remap` may be empty (no keymap); `modeChanged` hears every change of mode.
  VimKeyHandler(TextEditActions& editor, Remap remap, std::function<void(VimMode)> modeChanged = {});

  VimMode mode() const { return mode_; }
  static QString modeName(VimMode mode);

  // A key press: `text` the characters ignoring modifiers, `escape` for the Escape key. True when
  // the key was handled here; false when the editor should handle it itself (insert mode).
  bool handleKey(const QString& text, bool escape);

 private:
  void setMode(VimMode mode);
  bool motion(const QString& key);
  void normalKey(const QString& key);
  void visualKey(const QString& key);
  void extendVisualSelection();
  void collapseToEnd();

  TextEditActions& editor_;
  Remap remap_;
  std::function<void(VimMode)> modeChanged_;
  VimMode mode_ = VimMode::insert;
  bool pendingG_ = false;
  std::optional<int> visualAnchor_;
};

}  // namespace mivo
