// The add-pane control beside an open note: a note, the selected save or the most recent canvas
// alongside, up to four columns.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    id: control
    readonly property bool hasPanes: MainWindow.panes.length > 0
    width: 28; height: 22; radius: 5
    color: mouse.containsMouse ? Theme.unemphasizedSelectedTextBackground : "transparent"
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Add pane"
    Accessible.description: MainWindow.addPaneAccessibilityValue
    MivoSymbol {
        anchors.centerIn: parent
        name: control.hasPanes ? "rectangle.split.2x1.fill" : "rectangle.split.2x1.slash"
        size: 14; color: control.hasPanes ? Theme.accent : Theme.secondaryLabel
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: menu.popup(control, control.width - menu.implicitWidth, control.height + 4) }
    MivoToolTip { text: MainWindow.addPaneHelp; blocked: menu.visible; active: mouse.containsMouse }

    Menu {
        id: menu
        MenuItem { visible: !MainWindow.paneLimitReached; height: visible ? implicitHeight : 0; text: "Note alongside…"; onTriggered: WindowSheets.showSplitPicker = true }
        MenuItem { visible: !MainWindow.paneLimitReached && MainWindow.canAddBookmarkPane; height: visible ? implicitHeight : 0; text: "Selected bookmark"; onTriggered: MainWindow.addSelectedBookmarkPane() }
        MenuItem { visible: !MainWindow.paneLimitReached && MainWindow.canAddCanvasPane; height: visible ? implicitHeight : 0; text: "Most recent canvas"; onTriggered: MainWindow.addRecentCanvasPane() }
        MenuItem { visible: MainWindow.paneLimitReached; height: visible ? implicitHeight : 0; text: "Pane limit reached (4)"; enabled: false }
    }
}
