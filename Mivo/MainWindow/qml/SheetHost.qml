// The sheet over the window (the screen table's sheets: pairing, paired devices, creator tools): a
// modal card centred in the window's content area, below its menu bar, and no taller than that area
// leaves room for (the sheet's own view scrolls); shown while the controller presents a sheet,
// closed by the sheet's Done or by Escape.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Popup {
    id: host
    objectName: "sheetHost"
    parent: Overlay.overlay
    // The window's content area: below the menu bar, whatever the sheet's own size asks.
    readonly property Item menuBar: sheet.ApplicationWindow.menuBar
    readonly property real areaTop: host.menuBar && host.menuBar.visible ? host.menuBar.height : 0
    readonly property real areaHeight: host.parent ? host.parent.height - host.areaTop : 0
    readonly property real margin: 16
    x: host.parent ? Math.round((host.parent.width - width) / 2) : 0
    y: Math.round(host.areaTop + Math.max(host.margin, (host.areaHeight - height) / 2))
    width: Math.min(sheet.implicitWidth, (host.parent ? host.parent.width : 0) - 2 * host.margin)
    height: Math.min(sheet.implicitHeight, host.areaHeight - 2 * host.margin)
    modal: true
    focus: true
    padding: 0
    clip: true
    visible: WindowSheets.presentedSheet !== ""
    closePolicy: Popup.CloseOnEscape
    onClosed: WindowSheets.dismissSheet()
    onVisibleChanged: ModalLayers.shown(host, visible)
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.25) }
    background: Rectangle {
        radius: 12
        color: Theme.controlBackground
        border.color: Theme.separator
        border.width: Theme.outlineWidth
        clip: true
    }
    Loader {
        id: sheet
        objectName: "presentedSheet"
        anchors.fill: parent
        sourceComponent: WindowSheets.presentedSheet !== "" ? Screens.component(WindowSheets.presentedSheet) : null
    }
    // Every sheet of the table says `done` when it is finished.
    Connections {
        target: sheet.item
        ignoreUnknownSignals: true
        function onDone() { WindowSheets.dismissSheet() }
    }
}
