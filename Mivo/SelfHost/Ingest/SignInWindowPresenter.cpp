/*
 * Builds the sign-in window from its bundled QML, hands it the controller as an initial property,
 * and logs a warning if creation fails.
 */
#include "SelfHost/Ingest/SignInWindowPresenter.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "Data/AppLog.hpp"
#include "SelfHost/Ingest/SignInWindowController.hpp"

namespace mivo {

void presentSignInWindow(QQmlEngine& engine, SignInWindowController& controller) {
  QQmlComponent component(
      &engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Mivo/SelfHost/Ingest/SignInWindow.qml")));
  QObject* window = component.createWithInitialProperties(
      {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller)}});
  if (!window) {
    qCWarning(AppLog::ingestLogin, "sign-in window failed: %s", qUtf8Printable(component.errorString()));
    return;
  }
  // The QML engine's garbage collector must not delete the window; its parent, the controller,
  // deletes it instead.
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  window->setParent(&controller);
}

}  // namespace mivo
