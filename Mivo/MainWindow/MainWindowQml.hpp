// Makes the main window's C++ side known to QML: the theme as the singleton `Theme` of module
// "Mivo.Design", and the window controller as `MainWindow` and the divider rules as
// `SplitResize` of module "Mivo.MainWindow". Call once, before the root view loads; the objects
// must outlive the engine's use of them.
#pragma once

namespace mivo {

class MivoTheme;
class MainWindowController;

void registerDesignSystem(MivoTheme& theme);
void registerMainWindow(MainWindowController& controller);

}  // namespace mivo
