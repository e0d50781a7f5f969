// Makes the library browser's types known to QML as the module "Mivo.Library" 1.0. Call once
// before loading qrc:/Mivo/Library/LibraryBrowserView.qml. Main thread.
#pragma once

namespace mivo {

void registerLibraryQmlTypes();

}  // namespace mivo
