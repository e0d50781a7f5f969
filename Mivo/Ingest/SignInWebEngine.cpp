#include "Ingest/SignInWebEngine.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include "Data/AppLog.hpp"

namespace mivo {

void prepareSignInWebEngine() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

namespace {

QStringList pluginPlaces() {
  const QString name = QStringLiteral(MIVO_SIGN_IN_WEB_PLUGIN);
  QStringList places;
  if (QCoreApplication::instance()) {
    const QString folder = QCoreApplication::applicationDirPath();
    places << folder + QLatin1Char('/') + name
           << QDir::cleanPath(folder + QStringLiteral("/../lib/mivo/") + name);
  }
  places << QStringLiteral(MIVO_SIGN_IN_WEB_BUILD_DIR "/") + name;
  return places;
}

}  // namespace

SignInWebEngine& SignInWebEngineLoader::engine() {
  if (engine_) return *engine_;
  const QStringList places = pluginPlaces();
  for (const QString& place : places) {
    if (!QFileInfo::exists(place)) continue;
    QPluginLoader loader(place);
    QObject* instance = loader.instance();
    auto* engine = qobject_cast<SignInWebEngine*>(instance);
    if (!engine) {
      const QString reason =
          instance ? place + QStringLiteral(" is not the sign-in web engine") : loader.errorString();
      qCWarning(AppLog::ingestLogin, "sign-in web engine failed to load: %s", qUtf8Printable(reason));
      throw SignInWebUnavailable(reason.toStdString());
    }
    qCInfo(AppLog::ingestLogin, "sign-in web engine loaded from %s", qUtf8Printable(place));
    engine_ = engine;
    return *engine_;
  }
  const QString reason = QStringLiteral("the sign-in web engine is not installed (none of ") +
                         places.join(QStringLiteral(", ")) + QLatin1Char(')');
  qCWarning(AppLog::ingestLogin, "%s", qUtf8Printable(reason));
  throw SignInWebUnavailable(reason.toStdString());
}

}  // namespace mivo
