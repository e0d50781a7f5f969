// TextAreaVimKeys: the Vim keys on a Qt Quick text area (its `target`): the area's own editing
// calls as the editor actions (motions over its text and layout, select, copy, cut, paste,
// undo), the user's keymap from the shell, and `mode` for the editor's indicator. The text area
// hands each key press to `handle`, which says whether it was taken. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <memory>

#include "Notes/TextEditActions.hpp"
#include "Notes/VimKeyHandler.hpp"

namespace mivo {

class TextAreaVimKeys : public QObject, private TextEditActions {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
  // "normal", "insert" or "visual"; a new editor starts in insert mode.
  Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)

 public:
  explicit TextAreaVimKeys(QObject* parent = nullptr);

  QQuickItem* target() const { return target_; }
  void setTarget(QQuickItem* target);
  QString mode() const { return VimKeyHandler::modeName(handler_.mode()); }

  // A key press: its text and whether it is Escape. False: the text area handles it itself.
  Q_INVOKABLE bool handle(const QString& text, bool escape);

 Q_SIGNALS:
  void targetChanged();
  void modeChanged();

 private:
  int cursor() const;
  void setCursor(int position);
  QString text() const;
  void moveLine(int direction);

  void moveLeft() override;
  void moveRight() override;
  void moveUp() override { moveLine(-1); }
  void moveDown() override { moveLine(1); }
  void moveWordLeft() override;
  void moveWordRight() override;
  void moveToLineStart() override;
  void moveToLineEnd() override;
  void moveToDocumentStart() override { setCursor(0); }
  void moveToDocumentEnd() override { setCursor(static_cast<int>(text().size())); }
  void insertNewline() override;
  void deleteForward() override;
  void copy() override;
  void cut() override;
  void paste() override;
  void undo() override;
  void beep() override {}  // no system sound on this platform's Qt Quick; the key does nothing
  int selectionStart() const override;
  int selectionLength() const override;
  void select(int start, int length) override;

  QPointer<QQuickItem> target_;
  VimKeyHandler handler_;
};

}  // namespace mivo
