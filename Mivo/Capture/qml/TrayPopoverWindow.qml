// The tray popover's frameless window. It closes when it loses focus, on Escape, and when the
// popover asks to (the main window comes forward). Each opening refreshes the background AI status.
import QtQuick
import QtQuick.Window
import Mivo.Design
import Mivo.Capture

Window {
    id: popover
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    title: "Mivo"
    width: content.implicitWidth
    height: content.implicitHeight
    color: Theme.textBackground
    onActiveChanged: if (!active) popover.hide()
    // Each opening asks the background AI provider afresh.
    onVisibleChanged: if (visible) TrayPopover.refreshAIAccess()

    MenuBarView {
        id: content
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: popover.hide()
    }
    Rectangle { anchors.fill: parent; color: "transparent"; border.width: 1; border.color: Theme.separator }
    Connections {
        target: TrayPopover
        function onDismissRequested() { popover.hide() }
    }
}
