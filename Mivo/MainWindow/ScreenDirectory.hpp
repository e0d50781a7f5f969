// The screen table as QML's singleton Screens of module Mivo.MainWindow: the content area, the
// sheet host and the sidebar ask it for a screen's view, title and symbol by key. A view is made
// from its row's module and type. Stateless apart from the views it has made for its engine;
// main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlComponent>
#include <QString>
#include <QUrl>
#include <map>
#include <memory>

namespace mivo {

struct Screen;

class ScreenDirectory : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Screens)
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The view of the screen `key`, made once per engine; null when the table has no built screen
  // of that key or its type does not resolve (the engine reports why).
  Q_INVOKABLE QQmlComponent* component(const QString& key);
  // The screen's title and symbol; empty and "circle" for a key the table lacks.
  Q_INVOKABLE QString title(const QString& key) const;
  Q_INVOKABLE QString symbol(const QString& key) const;

  // Where a built screen's type lies: every module keeps its compiled QML types under the
  // engine's built-in import path (mivo_add_area), "Mivo.Library" under Mivo/Library/.
  static QUrl viewUrl(const Screen& screen);

 private:
  std::map<QString, std::unique_ptr<QQmlComponent>> components_;  // QML sees them, this object owns them
};

}  // namespace mivo
