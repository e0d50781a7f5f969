// QuickSave: File ▸ Quick Save (Ctrl+Shift+O), QML singleton `QuickSave`: saves the page the
// browser extension last reported over the browser bridge as a new save and tells how it went.
// Without a reported tab it says why: no extension connected, or none reported yet. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>

#include "Data/QmlInstance.hpp"

namespace mivo {

class BrowserBridgeServer;
class ToastManager;

class QuickSave : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // Saves an address as a link; throws on failure.
  using SaveLink = std::function<QCoro::Task<void>(QString url)>;

  QuickSave(BrowserBridgeServer& bridge, SaveLink save, ToastManager& toasts, QObject* parent = nullptr);
  static QuickSave* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<QuickSave>(engine); }

  // Starts the save and returns at once; false when there was no tab to save.
  Q_INVOKABLE bool save();

 private:
  BrowserBridgeServer& bridge_;
  SaveLink save_;
  ToastManager& toasts_;
};

}  // namespace mivo
