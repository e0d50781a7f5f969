// The services QML reaches as singletons are built once by the composition root; it hands each
// one to an engine with provideToQml(), and the type's static create() answers with
// qmlInstance<T>(engine). An engine that was not given the instance gets none, and QML reports
// the singleton as unavailable. Main thread; the instance must outlive the engine.
#pragma once

#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

namespace mivo {

namespace qml_instance_detail {
template <class T>
QByteArray propertyName() {
  return QByteArrayLiteral("mivo.instance.") + T::staticMetaObject.className();
}
}  // namespace qml_instance_detail

template <class T>
void provideToQml(QQmlEngine& engine, T& instance) {
  engine.setProperty(qml_instance_detail::propertyName<T>().constData(),
                     QVariant::fromValue<QObject*>(&instance));
}

template <class T>
T* qmlInstance(QQmlEngine* engine) {
  if (!engine) return nullptr;
  auto* instance = qobject_cast<T*>(
      engine->property(qml_instance_detail::propertyName<T>().constData()).template value<QObject*>());
  if (instance) QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
  return instance;
}

}  // namespace mivo
