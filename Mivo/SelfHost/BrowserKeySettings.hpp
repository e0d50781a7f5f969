// BrowserKeySettings: the browser extension's key to the local browser bridge, QML singleton
// `BrowserKey`: shown (read, and minted when none is stored, on the thread pool), copied to the
// clipboard, and replaced by a new one. A keychain that refuses the deletion keeps the old key,
// which `failed` tells; a replacement that took emits `replaced`. `bridgeLine` is the browser
// bridge's state, set by its owner. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>

#include "Data/QmlInstance.hpp"

class QThreadPool;

namespace mivo {

class SelfHostSecretStore;

class BrowserKeySettings : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(BrowserKey)
  QML_SINGLETON
  // The key, or "unavailable" when none could be read or made.
  Q_PROPERTY(QString key READ key NOTIFY keyChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY keyChanged)
  Q_PROPERTY(QString bridgeLine READ bridgeLine NOTIFY bridgeLineChanged)

 public:
  BrowserKeySettings(SelfHostSecretStore& secrets, QThreadPool& pool, QObject* parent = nullptr);
  static BrowserKeySettings* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<BrowserKeySettings>(engine);
  }

  QString key() const { return key_.isEmpty() ? QStringLiteral("unavailable") : key_; }
  bool failed() const { return failed_; }
  QString bridgeLine() const { return bridgeLine_; }
  void setBridgeLine(const QString& line) {
    if (line == bridgeLine_) return;
    bridgeLine_ = line;
    Q_EMIT bridgeLineChanged();
  }
  Q_INVOKABLE void refresh() { auto task = load(); }
  Q_INVOKABLE void copy();
  Q_INVOKABLE void reset() { auto task = replace(); }
  QCoro::Task<void> load();
  QCoro::Task<void> replace();

 Q_SIGNALS:
  void keyChanged();
  void bridgeLineChanged();
  // The old key was removed and a new one is in place.
  void replaced();

 private:
  SelfHostSecretStore& secrets_;
  QThreadPool& pool_;
  QString key_;
  bool failed_ = false;
  QString bridgeLine_ = QStringLiteral("Not running yet.");
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivo
