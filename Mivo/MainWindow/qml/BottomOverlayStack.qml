// The bottom of the window: the multi-selection bar (two or more saves), the prompt to save a
// copied link, and the window's toasts over them.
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
        MivoCard {
            visible: MainWindow.multiSelectionCount >= 2
            anchors.horizontalCenter: parent.horizontalCenter
            radius: 10; elevated: true
            width: bar.implicitWidth + 32; height: bar.implicitHeight + 20
            Row {
                id: bar
                anchors.centerIn: parent
                spacing: 12
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: MainWindow.isBulkDeleteInFlight ? "Deleting…" : MainWindow.multiSelectionCount + " selected"
                    font: Theme.bodyStrong; color: Theme.label
                }
                MivoSoftButton { text: "Open All"; enabled: !MainWindow.isBulkDeleteInFlight; onClicked: MainWindow.requestBulkOpen() }
                MivoSoftButton { text: "Delete"; enabled: !MainWindow.isBulkDeleteInFlight; onClicked: MainWindow.requestBulkDelete() }
                MivoSoftButton { text: "Clear"; onClicked: MainWindow.clearMultiSelection() }
            }
        }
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
