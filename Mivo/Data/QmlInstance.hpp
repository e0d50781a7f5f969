// The services QML reaches as singletons are built once by the composition root; it hands each
// one to an engine with provideToQml(), and the type's static create() answers with
// qmlInstance<T>(engine). An engine that was not given the instance gets none, and QML reports
// the singleton as unavailable. Main thread; the instance must outlive the engine.
//
// Qt 6.4 builds a default-constructible singleton type itself and never calls its create(), so
// such a type is declared to QML by a wrapper (QML_FOREIGN(T) QML_SINGLETON with a create() that
// returns qmlForeignInstance<T>(engine)), as AppCommands is.
#pragma once

#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <type_traits>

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
T* qmlForeignInstance(QQmlEngine* engine) {
  if (!engine) return nullptr;
  auto* instance = qobject_cast<T*>(
      engine->property(qml_instance_detail::propertyName<T>().constData()).template value<QObject*>());
  if (instance) QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
  return instance;
}

template <class T>
T* qmlInstance(QQmlEngine* engine) {
  static_assert(!std::is_default_constructible_v<T>,
                "Qt would build this singleton itself: declare it through a QML_FOREIGN wrapper");
  return qmlForeignInstance<T>(engine);
}

}  // namespace mivo
