// TextEditActions: the standard editing actions of a plain-text editor, what the Vim keys drive
// (motions, the selection, the clipboard, deletion and undo), so that they reach the editor as
// its own edits. Offsets are UTF-16 code units. Called on the editor's thread.
#pragma once

namespace mivo {

class TextEditActions {
 public:
  virtual ~TextEditActions() = default;
  virtual void moveLeft() = 0;
  virtual void moveRight() = 0;
  virtual void moveUp() = 0;
  virtual void moveDown() = 0;
  virtual void moveWordLeft() = 0;
  virtual void moveWordRight() = 0;
  virtual void moveToLineStart() = 0;
  virtual void moveToLineEnd() = 0;
  virtual void moveToDocumentStart() = 0;
  virtual void moveToDocumentEnd() = 0;
  virtual void insertNewline() = 0;
  virtual void deleteForward() = 0;
  virtual void copy() = 0;
  virtual void cut() = 0;
  virtual void paste() = 0;
  virtual void undo() = 0;
  virtual void beep() = 0;
  // The selection, its start and length; a caret is an empty selection.
  virtual int selectionStart() const = 0;
  virtual int selectionLength() const = 0;
  virtual void select(int start, int length) = 0;
};

}  // namespace mivo
