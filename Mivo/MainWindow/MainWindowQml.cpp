/*
 * Shares two objects the caller owns with QML by instance, and registers a factory for a third.
 */
#include "MainWindow/MainWindowQml.hpp"

#include <QQmlEngine>

#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/MivoTheme.hpp"
#include "MainWindow/SplitResizeRules.hpp"

namespace mivo {

void registerDesignSystem(MivoTheme& theme) {
  qmlRegisterSingletonInstance("Mivo.Design", 1, 0, "Theme", &theme);
}

void registerMainWindow(MainWindowController& controller) {
  qmlRegisterSingletonInstance("Mivo.MainWindow", 1, 0, "MainWindow", &controller);
  // The engine calls this factory on first use and owns the SplitResizeRules it returns.
  qmlRegisterSingletonType<SplitResizeRules>(
      "Mivo.MainWindow", 1, 0, "SplitResize",
      [](QQmlEngine*, QJSEngine*) -> QObject* { return new SplitResizeRules; });
}

}  // namespace mivo
