// The process: takes the single-instance lock (a second start activates this one or hands it its
// command), starts the composed application (AppStart) and ends with its quit. Closing the last
// window keeps the application running when a system tray shows its icon, and quits it otherwise.
// SIGTERM, SIGINT and SIGHUP quit as the menu's Quit does. Every log message, from the first,
// goes to the console, one line each on standard output.
#include <QApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>

#include "App/AppStart.hpp"
#include "App/WindowRenderer.hpp"
#include "Bookmarks/HeapRelease.hpp"
#include "Capture/AppIntents.hpp"
#include "Data/AppLog.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/Console.hpp"
#include "Shell/QuitSignals.hpp"
#include "Shell/SingleInstanceGuard.hpp"

int main(int argc, char* argv[]) {
  mivo::installConsoleLog();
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

  mivo::AppComposition::Options options;
  options.shell.previewSignIn = QApplication::arguments().contains(QStringLiteral("--ui-preview-signin"));
  options.launchArguments = QApplication::arguments();
  mivo::AppStart start(std::move(options));
  mivo::AppComposition& composition = start.composition();
  QObject::connect(&start, &mivo::AppStart::failed, &app, [] { QCoreApplication::exit(1); });

  QObject::connect(&activation, &mivo::InstanceActivationChannel::activationRequested, &app,
                   [&start] { start.activateWindow(); });
  activation.setIntentHandler(
      [&composition](const QByteArray& request, std::function<void(QByteArray)> reply) {
        composition.intents().answer(request, std::move(reply));
      });
  QObject::connect(&activation, &mivo::InstanceActivationChannel::openURLRequested, &app,
                   [&composition, &start](const QUrl& url) {
                     composition.openURL(url);
                     start.activateWindow();
                   });
  mivo::AppLifecycle& lifecycle = composition.shell().lifecycle();
  lifecycle.registerStep(mivo::TerminationStep::instanceLock, [&guard, &activation] {
    activation.close();
    guard.release();
  });
  if (openedURL.isValid())
    QObject::connect(&lifecycle, &mivo::AppLifecycle::launchFinished, &app,
                     [&composition, openedURL] { composition.openURL(openedURL); });
  const int status = QApplication::exec();
  // The shutdown has run (server stopped, lock released). Work still blocked after a bounded wait
  // (an unanswered secret-service prompt, a stalled request) must not keep the process alive.
  if (!start.finishOutstandingWork()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
