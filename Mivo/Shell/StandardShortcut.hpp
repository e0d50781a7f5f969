// StandardShortcut: the platform's standard key bindings the menus use, as QML's StandardShortcut
// (e.g. StandardShortcut.Quit), so that menus name them through a declared type.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QKeySequence>
#include <QObject>

namespace mivo::standard_shortcut {
Q_NAMESPACE
QML_NAMED_ELEMENT(StandardShortcut)

enum Key {
  Quit = QKeySequence::Quit,
  Undo = QKeySequence::Undo,
  Redo = QKeySequence::Redo,
  Cut = QKeySequence::Cut,
  Copy = QKeySequence::Copy,
  Paste = QKeySequence::Paste,
  SelectAll = QKeySequence::SelectAll,
};
Q_ENUM_NS(Key)

}  // namespace mivo::standard_shortcut
