#include "Data/DataQml.hpp"

#include <QQmlEngine>
#include <mutex>

#include "Data/MivoAsyncImageItem.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/V2BookmarkVariantImageModel.hpp"
#include "Data/V2MediaReadURLResolver.hpp"

namespace mivo {

namespace {

constexpr const char* kModule = "Mivo.Data";
constexpr const char* kLoaderProperty = "mivoImageLoader";
constexpr const char* kResolverProperty = "mivoMediaReadURLs";

// The engine's instance of one shared service, kept owned by C++.
QObject* engineService(QQmlEngine* engine, const char* property) {
  auto* object = engine->property(property).value<QObject*>();
  if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
  return object;
}

void registerTypes() {
  qmlRegisterType<MivoAsyncImageItem>(kModule, 1, 0, "MivoAsyncImageItem");
  qmlRegisterType<V2BookmarkVariantImageModel>(kModule, 1, 0, "V2BookmarkVariantImageModel");
  qmlRegisterSingletonType<MivoImageLoader>(
      kModule, 1, 0, "MivoImageLoader",
      [](QQmlEngine* engine, QJSEngine*) { return engineService(engine, kLoaderProperty); });
  qmlRegisterSingletonType<V2MediaReadURLResolver>(
      kModule, 1, 0, "MediaReadURLs",
      [](QQmlEngine* engine, QJSEngine*) { return engineService(engine, kResolverProperty); });
}

}  // namespace

void installDataQml(QQmlEngine& engine, MivoImageLoader& loader, V2MediaReadURLResolver& resolver) {
  static std::once_flag registered;
  std::call_once(registered, registerTypes);
  engine.setProperty(kLoaderProperty, QVariant::fromValue<QObject*>(&loader));
  engine.setProperty(kResolverProperty, QVariant::fromValue<QObject*>(&resolver));
}

}  // namespace mivo
