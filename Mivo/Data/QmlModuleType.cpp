/*
 * Feeds the component a two-line QML document: module App.Home and type HomeView give "import
 * App.Home", then "HomeView {}".
 */
#include "Data/QmlModuleType.hpp"

namespace mivo {

void loadModuleType(QQmlComponent& component, const QString& module, const QString& type) {
  component.setData(QStringLiteral("import %1\n%2 {}\n").arg(module, type).toUtf8(), QUrl());
}

}  // namespace mivo
