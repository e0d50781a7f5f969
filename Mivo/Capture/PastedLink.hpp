// PastedLink, QML singleton `PastedLink`: Ctrl+V in the window outside a text field. When the
// clipboard's whole trimmed text is a web address it becomes a save, the way the copied-link
// prompt's Save makes one (and the prompt leaves when it offered that address); any other
// clipboard does nothing. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "Data/QmlInstance.hpp"

namespace mivo {

class ClipboardLinkWatcher;
class ClipboardSource;

class PastedLink : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  PastedLink(ClipboardSource& clipboard, ClipboardLinkWatcher& prompt, QObject* parent = nullptr);
  static PastedLink* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<PastedLink>(engine); }

  // Starts the save of the clipboard's address and returns at once; false when it holds none.
  Q_INVOKABLE bool save();

 private:
  ClipboardSource& clipboard_;
  ClipboardLinkWatcher& prompt_;
};

}  // namespace mivo
