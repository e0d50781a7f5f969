/*
 * Turns key presses into calls on the editor, which holds the text and the caret; the handler
 * itself keeps only the mode, a waiting "g" and the visual anchor. handleKey deals with Escape and
 * insert mode first, then remaps the key and passes it to normalKey or visualKey. Both try motion
 * before their own commands, and visual mode stretches the selection after each motion.
 */
#include "Notes/VimKeyHandler.hpp"

#include <algorithm>

namespace mivo {

// The editor is held by reference and must outlive the handler.
VimKeyHandler::VimKeyHandler(TextEditActions& editor, Remap remap, std::function<void(VimMode)> modeChanged)
    : editor_(editor), remap_(std::move(remap)), modeChanged_(std::move(modeChanged)) {}

QString VimKeyHandler::modeName(VimMode mode) {
  switch (mode) {
    case VimMode::normal:
      return QStringLiteral("normal");
    case VimMode::visual:
      return QStringLiteral("visual");
    case VimMode::insert:
      break;
  }
  return QStringLiteral("insert");
}

void VimKeyHandler::setMode(VimMode mode) {
  // Staying in the same mode is silent. The mode is stored before the callback runs, so a callback
  // that asks for it gets the new one.
  if (mode == mode_) return;
  mode_ = mode;
  if (modeChanged_) modeChanged_(mode);
}

void VimKeyHandler::collapseToEnd() {
  editor_.select(editor_.selectionStart() + editor_.selectionLength(), 0);
}

void VimKeyHandler::extendVisualSelection() {
  if (!visualAnchor_) return;
  // Reads the start as the caret, so it counts on the motion having left an empty selection. With
  // the anchor at 5, a caret at 8 selects 5 to 8 and a caret at 2 selects 2 to 5.
  const int at = editor_.selectionStart();
  const int from = std::min(at, *visualAnchor_);
  const int to = std::max(at, *visualAnchor_);
  editor_.select(from, to - from);
}

bool VimKeyHandler::handleKey(const QString& text, bool escape) {
  // Comes before the insert mode check, or Escape could not leave insert mode.
  if (escape) {
    setMode(VimMode::normal);
    pendingG_ = false;
    visualAnchor_.reset();
    collapseToEnd();
    return true;
  }
  if (mode_ == VimMode::insert) return false;
  const QString key = remap_ ? remap_(text, mode_) : text;
  if (pendingG_) {
    // The wait ends with whatever key comes next. Any key but "g" is then handled as usual, so "g"
    // and "j" just move down.
    pendingG_ = false;
    if (key == QLatin1String("g")) {
      editor_.moveToDocumentStart();
      if (mode_ == VimMode::visual) extendVisualSelection();
      return true;
    }
  }
  if (mode_ == VimMode::visual)
    visualKey(key);
  else
    normalKey(key);
  // Unknown keys count as handled too, so they are not typed into the text.
  return true;
}

bool VimKeyHandler::motion(const QString& key) {
  // Empty or longer strings, which a remap may give, are no motion and end in a beep.
  if (key.size() != 1) return false;
  switch (key.at(0).unicode()) {
    case 'h':
      editor_.moveLeft();
      return true;
    case 'l':
      editor_.moveRight();
      return true;
    case 'j':
      editor_.moveDown();
      return true;
    case 'k':
      editor_.moveUp();
      return true;
    case 'w':
      editor_.moveWordRight();
      return true;
    case 'b':
      editor_.moveWordLeft();
      return true;
    case '0':
      editor_.moveToLineStart();
      return true;
    case '$':
      editor_.moveToLineEnd();
      return true;
    case 'G':
      editor_.moveToDocumentEnd();
      return true;
    default:
      return false;
  }
}

void VimKeyHandler::normalKey(const QString& key) {
  if (motion(key)) return;
  const QChar c = key.size() == 1 ? key.at(0) : QChar();
  switch (c.unicode()) {
    case 'g':
      pendingG_ = true;
      return;
    case 'i':
      setMode(VimMode::insert);
      return;
    case 'a':
      editor_.moveRight();
      setMode(VimMode::insert);
      return;
    case 'o':
      editor_.moveToLineEnd();
      editor_.insertNewline();
      setMode(VimMode::insert);
      return;
    case 'O':
      editor_.moveToLineStart();
      // The new line pushes the current one down with the caret on it, so the caret must go back
      // up.
      editor_.insertNewline();
      editor_.moveUp();
      setMode(VimMode::insert);
      return;
    case 'x':
      editor_.deleteForward();
      return;
    case 'v':
      visualAnchor_ = editor_.selectionStart();
      setMode(VimMode::visual);
      return;
    case 'y':
      editor_.copy();
      return;
    case 'p':
      editor_.paste();
      return;
    case 'u':
      editor_.undo();
      return;
    default:
      editor_.beep();
  }
}

void VimKeyHandler::visualKey(const QString& key) {
  if (motion(key)) {
    extendVisualSelection();
    return;
  }
  const QChar c = key.size() == 1 ? key.at(0) : QChar();
  switch (c.unicode()) {
    case 'g':
      pendingG_ = true;
      return;
    case 'y':
      // Copy comes before the collapse, which would leave nothing selected to copy.
      editor_.copy();
      collapseToEnd();
      visualAnchor_.reset();
      setMode(VimMode::normal);
      return;
    case 'd':
    case 'x':
      editor_.cut();
      collapseToEnd();
      visualAnchor_.reset();
      setMode(VimMode::normal);
      return;
    case 'c':
      editor_.cut();
      setMode(VimMode::insert);
      visualAnchor_.reset();
      return;
    case 'v':
      collapseToEnd();
      visualAnchor_.reset();
      setMode(VimMode::normal);
      return;
    default:
      editor_.beep();
  }
}

}  // namespace mivo
