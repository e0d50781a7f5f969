// Makes a component of a type of one of the application's QML modules, named by the module's URI
// and the type's name, as the screen table names its views: the one place that writes the
// import for it. Main thread, as the component's engine.
#pragma once

#include <QQmlComponent>
#include <QString>

namespace mivo {

void loadModuleType(QQmlComponent& component, const QString& module, const QString& type);

}  // namespace mivo
