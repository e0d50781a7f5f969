// The sheet over the window (the screen table's sheets: pairing, paired devices): a modal card
// centred on the window, shown while the controller presents a sheet, closed by the sheet's Done
// or by Escape.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Popup {
    id: host
    objectName: "sheetHost"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    visible: WindowSheets.presentedSheet !== ""
    closePolicy: Popup.CloseOnEscape
    onClosed: WindowSheets.dismissSheet()
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.25) }
    background: Rectangle {
        radius: 12
        color: Theme.controlBackground
        border.color: Theme.separator
        border.width: 0.5
        clip: true
    }
    Loader {
        id: sheet
        objectName: "presentedSheet"
        sourceComponent: WindowSheets.presentedSheet !== "" ? Screens.component(WindowSheets.presentedSheet) : null
    }
    // Every sheet of the table says `done` when it is finished.
    Connections {
        target: sheet.item
        ignoreUnknownSignals: true
        function onDone() { WindowSheets.dismissSheet() }
    }
}
