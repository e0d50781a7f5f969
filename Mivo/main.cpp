// The composition root: takes the single-instance lock, creates the application's services
// once, runs the launch sequence and shows the main window. Closing the last window keeps the
// application running when a system tray shows its icon, and quits it otherwise; a second start
// activates this one. A click on the tray icon opens the capture popover. SIGTERM, SIGINT and
// SIGHUP quit as the menu's Quit does.
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "App/AppComposition.hpp"
#include "App/FrameTrace.hpp"
#include "App/HiddenWindowRelease.hpp"
#include "App/WindowRenderer.hpp"
#include "Bookmarks/BookmarkFeed.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/HeapRelease.hpp"
#include "Capture/AppIntents.hpp"
#include "Capture/TrayStatusItem.hpp"
#include "Data/AppLog.hpp"
#include "Data/NextSignal.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryQuery.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/QuitSignals.hpp"
#include "Shell/SingleInstanceGuard.hpp"
#include "Voice/VoiceComposition.hpp"

namespace {

constexpr int kQuitWaitMs = 1000;

// Ends once the launch has run (at once when it already has).
QCoro::Task<void> untilLaunched(QPointer<mivo::AppLifecycle> lifecycle) {
  if (lifecycle && !lifecycle->hasLaunched())
    co_await mivo::nextSignal(lifecycle.data(), &mivo::AppLifecycle::launchFinished);
}

QIcon trayIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x00, 0x64, 0xE0));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(4, 4, 56, 56, 14, 14);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(36);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("M"));
  return QIcon(pixmap);
}

// Shows, raises and focuses the main window (creating nothing when it is gone).
void activateWindow(QQmlApplicationEngine& engine) {
  for (QObject* root : engine.rootObjects()) {
    if (auto* window = qobject_cast<QQuickWindow*>(root)) {
      window->show();
      window->raise();
      window->requestActivate();
    }
  }
}

bool anyWindowVisible(QQmlApplicationEngine& engine) {
  for (QObject* root : engine.rootObjects())
    if (auto* window = qobject_cast<QQuickWindow*>(root); window && window->isVisible()) return true;
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  mivo::limitHeapArenas();
  const mivo::WindowRenderer chosen = mivo::chooseWindowRenderer(mivo::GraphicsFacts::ofThisSystem());
  mivo::useWindowRenderer(chosen);
  // The sign-in windows' web views, whose engine loads with the first of them, share the
  // application's graphics contexts where the windows draw with OpenGL.
  mivo::prepareSignInWebEngine(chosen != mivo::WindowRenderer::software);
  QApplication app(argc, argv);
  // A graphics device whose OpenGL is a rasterizer on the processor draws in software too.
  const mivo::WindowRenderer renderer = mivo::confirmWindowRenderer(chosen, mivo::sharedOpenGLRendererName);
  if (renderer != chosen) {
    qCInfo(mivo::AppLog::shell, "OpenGL renders on the processor here; the windows draw in software");
    mivo::useWindowRenderer(renderer);
  }
  QApplication::setOrganizationName(QStringLiteral("Mivo"));
  QApplication::setApplicationName(QStringLiteral("Mivo"));
  QApplication::setApplicationVersion(QStringLiteral(MIVO_APP_VERSION));
  // Read by the About settings beside the version.
  app.setProperty("buildNumber", QStringLiteral(MIVO_APP_BUILD));

  // A link the desktop opened with Mivo (a sign-in callback) goes to the running instance.
  QUrl openedURL;
  for (const QString& argument : QApplication::arguments().mid(1))
    if (argument.startsWith(QLatin1String("mivo:"))) openedURL = QUrl(argument, QUrl::StrictMode);
  mivo::SingleInstanceGuard guard;
  // `Mivo save-url|search|ask ...`: handed to the running instance, started when none runs.
  if (const auto status = mivo::runAppIntentCommandLine(QApplication::arguments().mid(1), guard, [] {
        // The instance outlives this call: it never writes into the caller's terminal or pipe
        // (a pipe closed by then would end it with SIGPIPE at its next log line).
        QProcess instance;
        instance.setProgram(QCoreApplication::applicationFilePath());
        instance.setStandardInputFile(QProcess::nullDevice());
        instance.setStandardOutputFile(QProcess::nullDevice());
        instance.setStandardErrorFile(QProcess::nullDevice());
        return instance.startDetached();
      }))
    return *status;
  if (!guard.acquireOrHandOver([&guard, &openedURL] {
        return openedURL.isValid()
                   ? mivo::InstanceActivationChannel::requestOpenURL(guard.socketPath(), openedURL)
                   : mivo::InstanceActivationChannel::requestActivation(guard.socketPath());
      }))
    return 0;
  // Listening at once: a start meanwhile finds this instance answering (its request waits for
  // the event loop) and does not take it for one that is gone.
  mivo::InstanceActivationChannel activation(guard.socketPath());
  activation.listen();
  // Without a tray nothing could reach a hidden window: closing it quits.
  QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());
  mivo::QuitSignals quitSignals;
  QObject::connect(&quitSignals, &mivo::QuitSignals::quitRequested, &app, &QCoreApplication::quit);
  QQuickStyle::setStyle(QStringLiteral("Basic"));

  // The window's views are read and compiled on the engine's loader thread while the services
  // are made and the event loop runs the start's first work (the read of the cached library's
  // newest saves among it, so that the window is made with them); the window is made once they
  // are ready. The services outlive the engine, which is made before them.
  std::unique_ptr<mivo::AppComposition> services;
  QQmlApplicationEngine engine;
  QQmlComponent views(&engine);
  views.loadUrl(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Mivo/App/Main.qml")),
                QQmlComponent::Asynchronous);

  mivo::AppComposition::Options options;
  options.shell.previewSignIn = QApplication::arguments().contains(QStringLiteral("--ui-preview-signin"));
  options.launchArguments = QApplication::arguments();
  services = std::make_unique<mivo::AppComposition>(std::move(options));
  mivo::AppComposition& composition = *services;
  mivo::ShellComposition& shell = composition.shell();
  composition.exposeTo(engine);
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
      Qt::QueuedConnection);

  QObject::connect(&activation, &mivo::InstanceActivationChannel::activationRequested, &app,
                   [&engine] { activateWindow(engine); });
  activation.setIntentHandler(
      [&composition](const QByteArray& request, std::function<void(QByteArray)> reply) {
        composition.intents().answer(request, std::move(reply));
      });
  QObject::connect(&activation, &mivo::InstanceActivationChannel::openURLRequested, &app,
                   [&composition, &engine](const QUrl& url) {
                     composition.openURL(url);
                     activateWindow(engine);
                   });

  // The tray icon: a click ends a latched voice command or else opens the popover; its menu opens
  // the window or quits.
  mivo::TrayStatusItem tray(
      engine, trayIcon(), [&engine] { activateWindow(engine); }, [] { QCoreApplication::quit(); });
  tray.setClickHandler([&composition] { return composition.voice().takeTrayClick(); });

  mivo::AppLifecycle& lifecycle = shell.lifecycle();
  // The cached library's newest saves are read while the window is made; the rest of it after the
  // window's first frame, which the long read would otherwise slow.
  composition.bookmarkFeed().holdWholeCacheReadUntil(
      [launch = QPointer<mivo::AppLifecycle>(&lifecycle)] { return untilLaunched(launch); });
  shell.commands().setActivator([&engine] { activateWindow(engine); });
  lifecycle.registerStep(mivo::LaunchStep::statusItem, [&tray] { tray.install(); });
  lifecycle.registerStep(mivo::LaunchStep::selfHostController,
                         [&composition] { composition.startBackend(); });
  lifecycle.registerStep(mivo::TerminationStep::instanceLock, [&guard, &activation] {
    activation.close();
    guard.release();
  });
  lifecycle.setWindowHooks([&engine] { return anyWindowVisible(engine); },
                           [&engine] { activateWindow(engine); });
  QObject::connect(&app, &QGuiApplication::applicationStateChanged, &lifecycle,
                   [&lifecycle](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) lifecycle.becomeActive();
                   });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &lifecycle, [&lifecycle] { lifecycle.terminate(); });

  if (openedURL.isValid())
    QObject::connect(&lifecycle, &mivo::AppLifecycle::launchFinished, &app,
                     [&composition, openedURL] { composition.openURL(openedURL); });
  std::unique_ptr<mivo::FrameTrace> frameTrace;
  const auto showWindow = [&engine, &composition, &lifecycle, &frameTrace] {
    engine.loadData(QByteArrayLiteral("import Mivo.App\nMain {}\n"));
    // The window shows its background and loading rows first; the launch's work follows.
    QQuickWindow* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window) mivo::releaseGraphicsWhileHidden(*window);
    if (window && mivo::AppLog::frames().isDebugEnabled())
      frameTrace = std::make_unique<mivo::FrameTrace>(
          *window, mivo::FrameTrace::Probes{
                       [&saves = composition.bookmarkList()] { return qsizetype(saves.bookmarks().size()); },
                       [&composition] { return composition.library().query()->searchText(); }});
    lifecycle.finishLaunchingAfterFirstFrame(window);
  };
  if (views.isLoading())
    QObject::connect(&views, &QQmlComponent::statusChanged, &app, showWindow, Qt::SingleShotConnection);
  else
    showWindow();
  const int status = QApplication::exec();
  // The shutdown has run (server stopped, lock released). Work still blocked after a bounded wait
  // (an unanswered secret-service prompt, a stalled request) must not keep the process alive.
  if (!composition.data().finishOutstandingWork(kQuitWaitMs)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
