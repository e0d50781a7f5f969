#include "MainWindow/ScreenDirectory.hpp"

#include <QQmlComponent>
#include <QQmlEngine>

#include "Data/AppLog.hpp"
#include "Data/QmlModuleType.hpp"
#include "Data/ScreenTable.hpp"

namespace mivo {

QQmlComponent* ScreenDirectory::component(const QString& key) {
  if (const auto found = components_.find(key); found != components_.end()) return found->second.get();
  const Screen* screen = findScreen(key);
  QQmlEngine* engine = qmlEngine(this);
  if (!screen || !screen->isBuilt() || !engine) return nullptr;
  auto made = std::make_unique<QQmlComponent>(engine);
  loadView(*made, *screen);
  if (made->isError()) {
    qCWarning(AppLog::shell).noquote() << "screen" << key << "does not resolve:" << made->errorString();
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(made.get(), QQmlEngine::CppOwnership);
  return components_.emplace(key, std::move(made)).first->second.get();
}

void ScreenDirectory::loadView(QQmlComponent& component, const Screen& screen) {
  loadModuleType(component, screen.module, screen.type);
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
