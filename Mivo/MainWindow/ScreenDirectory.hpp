// The screen table as QML's singleton Screens of module Mivo.MainWindow: the content area, the
// sheet host and the sidebar ask it for a screen's view, title and symbol by key. A view is made
// from its row's module and type. The window's other views that most starts never show (the
// sign-in, the backend choice, the age check, the tour, a save's detail) are asked for by module
// and type, so that they are compiled when first shown rather than with the window. Stateless apart
// from the views it has made for its engine; main thread.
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
  // The view of type `type` of module `module`, made once per engine; null when it does not
  // resolve (the engine reports why).
  Q_INVOKABLE QQmlComponent* view(const QString& module, const QString& type);
  // The screen's title and symbol; empty and "circle" for a key the table lacks.
  Q_INVOKABLE QString title(const QString& key) const;
  Q_INVOKABLE QString symbol(const QString& key) const;

  // Loads a built screen's view into `component` by its module's name and type, the way any
  // QML file imports it (never by a file address inside another area's module).
  static void loadView(QQmlComponent& component, const Screen& screen);

 private:
  // QML sees them, this object owns them; by screen key, or by module and type.
  std::map<QString, std::unique_ptr<QQmlComponent>> components_;
  std::map<QString, std::unique_ptr<QQmlComponent>> views_;
};

}  // namespace mivo
