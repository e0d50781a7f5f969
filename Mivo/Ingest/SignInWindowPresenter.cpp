/*
 * Shows the sign-in view for a controller by creating a QML object from a module type; a creation
 * failure is only logged, so the caller gets no signal.
 */
#include "Ingest/SignInWindowPresenter.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "Data/AppLog.hpp"
#include "Data/QmlModuleType.hpp"
#include "Ingest/SignInWindowController.hpp"

namespace mivo {

void presentSignInWindow(QQmlEngine& engine, SignInWindowController& controller) {
  QQmlComponent component(&engine);
  loadModuleType(component, QStringLiteral("Mivo.Ingest"), QStringLiteral("SignInWindow"));
  QObject* window = component.createWithInitialProperties(
      {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller)}});
  if (!window) {
    qCWarning(AppLog::ingestLogin, "sign-in window failed: %s", qUtf8Printable(component.errorString()));
    return;
  }
  // CppOwnership stops the engine's garbage collector from deleting the window; the parent set
  // next does that.
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  window->setParent(&controller);
}

}  // namespace mivo
