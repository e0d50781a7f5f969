/*
 * Creates QML components on first request and keeps them, so asking again returns the same
 * pointer. One path looks up the module and type in the screen table by key, the other is given
 * them directly; each has its own cache. A failure is not cached, so the next request tries again.
 */
#include "MainWindow/ScreenDirectory.hpp"

#include <QQmlComponent>
#include <QQmlEngine>

#include "Data/AppLog.hpp"
#include "Data/QmlModuleType.hpp"
#include "Data/ScreenTable.hpp"

namespace mivo {

namespace {

// A component of `module`'s `type` for `engine`; null when it does not resolve (said in the log,
// as the screen or view `name`).
std::unique_ptr<QQmlComponent> makeView(QQmlEngine& engine, const QString& name, const QString& module,
                                        const QString& type) {
  auto made = std::make_unique<QQmlComponent>(&engine);
  loadModuleType(*made, module, type);
  if (made->isError()) {
    qCWarning(AppLog::shell).noquote() << "screen" << name << "does not resolve:" << made->errorString();
    return nullptr;
  }
  // The caches own the component through unique_ptr. Without this call the engine could take
  // ownership of a parentless object handed to QML and delete it as well.
  QQmlEngine::setObjectOwnership(made.get(), QQmlEngine::CppOwnership);
  return made;
}

}  // namespace

QQmlComponent* ScreenDirectory::component(const QString& key) {
  if (const auto found = components_.find(key); found != components_.end()) return found->second.get();
  const Screen* screen = findScreen(key);
  QQmlEngine* engine = qmlEngine(this);
  // An unknown key, a screen not built, or a directory that belongs to no QML engine gives null.
  if (!screen || !screen->isBuilt() || !engine) return nullptr;
  std::unique_ptr<QQmlComponent> made = makeView(*engine, key, screen->module, screen->type);
  if (!made) return nullptr;
  return components_.emplace(key, std::move(made)).first->second.get();
}

QQmlComponent* ScreenDirectory::view(const QString& module, const QString& type) {
  const QString name = module + QLatin1Char('.') + type;
  if (const auto found = views_.find(name); found != views_.end()) return found->second.get();
  QQmlEngine* engine = qmlEngine(this);
  if (!engine) return nullptr;
  std::unique_ptr<QQmlComponent> made = makeView(*engine, name, module, type);
  if (!made) return nullptr;
  return views_.emplace(name, std::move(made)).first->second.get();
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
  // An unknown key still gets a drawable symbol, while its title is empty.
  return screen ? screen->symbol : QStringLiteral("circle");
}

}  // namespace mivo
