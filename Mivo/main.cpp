// The composition root: creates the application's services once and shows the main window.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

#include "App/AppEnvironment.hpp"

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setOrganizationName(QStringLiteral("Mivo"));
  QGuiApplication::setApplicationName(QStringLiteral("Mivo"));
  QGuiApplication::setApplicationVersion(QStringLiteral(MIVO_APP_VERSION));
  QQuickStyle::setStyle(QStringLiteral("Basic"));

  mivo::AppEnvironment environment;
  QQmlApplicationEngine engine;
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
      Qt::QueuedConnection);
  engine.load(QUrl(QStringLiteral("qrc:/Mivo/Main.qml")));
  return QGuiApplication::exec();
}
