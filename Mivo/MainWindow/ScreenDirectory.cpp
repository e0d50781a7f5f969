#include "MainWindow/ScreenDirectory.hpp"

#include <QQmlComponent>
#include <QQmlEngine>

#include "Window/ScreenTable.hpp"

namespace mivo {

QQmlComponent* ScreenDirectory::component(const QString& key) {
  if (const auto found = components_.constFind(key); found != components_.cend()) return *found;
  const Screen* screen = findScreen(key);
  QQmlEngine* engine = qmlEngine(this);
  if (!screen || !screen->isBuilt() || !engine) return nullptr;
  auto* made = new QQmlComponent(engine, this);  // NOLINT: owned by this object
  made->setData(screen->qml().toUtf8(), QUrl());
  if (made->isError()) {
    qWarning().noquote() << "screen" << key << "does not resolve:" << made->errorString();
    delete made;  // NOLINT: not handed out
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
  components_.insert(key, made);
  return made;
}

QString ScreenDirectory::title(const QString& key) const {
  const Screen* screen = findScreen(key);
  return screen ? screen->title : QString();
}

QString ScreenDirectory::symbol(const QString& key) const {
  const Screen* screen = findScreen(key);
  return screen ? screen->symbol : QStringLiteral("circle");
}

}  // namespace mivo
