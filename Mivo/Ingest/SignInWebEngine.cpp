#include "Ingest/SignInWebEngine.hpp"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <algorithm>

#include "Data/AppLog.hpp"

// Qt Gui's context that every OpenGL context of the process shares with (made by the application
// object under Qt::AA_ShareOpenGLContexts); the web engine composes its pages in one shared with it.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace mivo {

void prepareSignInWebEngine(bool windowsUseOpenGL) {
  if (windowsUseOpenGL) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

SignInWebEngineFacts SignInWebEngineFacts::ofThisProcess() {
  SignInWebEngineFacts facts;
  facts.root = ::geteuid() == 0;
  const QString noSandbox = QStringLiteral("--no-sandbox");
  const QStringList flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  facts.sandboxTurnedOff =
      qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || flags.contains(noSandbox) ||
      (QCoreApplication::instance() && QCoreApplication::arguments().contains(noSandbox));
  // The engine's own order: the variable, beside the executable, then Qt's helper programs.
  QStringList helpers;
  if (const QString set = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH"); !set.isEmpty()) {
    helpers << set;
  } else {
    if (QCoreApplication::instance())
      helpers << QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
    helpers << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                   QStringLiteral("/QtWebEngineProcess");
  }
  facts.helperFound = std::any_of(helpers.cbegin(), helpers.cend(), [](const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
  });
  facts.helperPlaces = helpers.join(QStringLiteral(", "));
  return facts;
}

std::optional<QString> signInWebEngineObstacle(const SignInWebEngineFacts& facts) {
  if (facts.root && !facts.sandboxTurnedOff)
    return QStringLiteral(
        "the web engine does not run as the root user with its sandbox; start Mivo as your own user");
  if (!facts.helperFound)
    return QStringLiteral("the web engine's helper program is not installed (none of ") + facts.helperPlaces +
           QLatin1Char(')');
  return std::nullopt;
}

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

// The shared context the web engine needs: where the windows draw in software none was made at
// the start, so it is made before the engine's first load. Like the one the application object
// makes, it lives as long as that object.
void shareGraphicsWithWebEngine() {
  QCoreApplication* app = QCoreApplication::instance();
  if (qt_gl_global_share_context() || !app) return;
  auto* context =
      new QOpenGLContext(app);  // NOLINT(cppcoreguidelines-owning-memory): the application's child
  context->setFormat(QSurfaceFormat::defaultFormat());
  if (!context->create()) qCWarning(AppLog::ingestLogin, "no OpenGL context for the sign-in web engine");
  qt_gl_set_global_share_context(context);
  QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}

}  // namespace

SignInWebEngine& SignInWebEngineLoader::engine() {
  if (engine_) return *engine_;
  // Checked before the engine loads: it would end the process rather than fail.
  if (const std::optional<QString> obstacle = signInWebEngineObstacle(facts_())) {
    qCWarning(AppLog::ingestLogin, "sign-in web engine not started: %s", qUtf8Printable(*obstacle));
    throw SignInWebUnavailable(obstacle->toStdString());
  }
  const QStringList places = pluginPlaces();
  for (const QString& place : places) {
    if (!QFileInfo::exists(place)) continue;
    shareGraphicsWithWebEngine();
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
