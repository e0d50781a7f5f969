// The bottom of the window: the prompt to save a copied link, and the window's toasts over it.
// The multi-selection bar belongs to the library view.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Item {
    id: stack
    Column {
        anchors.bottom: parent.bottom; anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        // The prompt's own buttons belong to the capture screens.
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: MainWindow.clipboardPromptURL !== ""
            source: "qrc:/Mivo/Capture/ClipboardPromptView.qml"
            onLoaded: if (item.url !== undefined) item.url = Qt.binding(() => MainWindow.clipboardPromptURL)
        }
    }
    ToastHost { manager: MainWindow.toasts }
}
