// QuickSave: File ▸ Quick Save (Ctrl+Shift+O), QML singleton `QuickSave`: saves the page the
// browser extension last reported over the browser bridge as a new save, through the clipboard
// watcher's save (whose failures are told). Without a reported tab it says how to get one.
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <functional>

#include "Data/QmlInstance.hpp"

namespace mivo {

class BrowserBridgeServer;
class ClipboardLinkWatcher;

class QuickSave : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  QuickSave(BrowserBridgeServer& bridge, ClipboardLinkWatcher& watcher, std::function<void(QString)> tell,
            QObject* parent = nullptr);
  static QuickSave* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<QuickSave>(engine); }

  // Starts the save and returns at once; false when there was no tab to save.
  Q_INVOKABLE bool save();

 private:
  BrowserBridgeServer& bridge_;
  ClipboardLinkWatcher& watcher_;
  std::function<void(QString)> tell_;
};

}  // namespace mivo
