// The bottom of the window: the window's toasts. The multi-selection bar belongs to the library
// view; the prompt to save a copied link joins here with the capture screens.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Item {
    id: stack
    ToastHost { manager: MainWindow.toasts }
}
