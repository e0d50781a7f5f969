// Shows or hides the sidebar; labelled by what it will do.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    width: 26; height: 22; radius: 6
    color: "transparent"
    border.color: Theme.separator; border.width: Theme.outlineWidth
    Accessible.role: Accessible.Button
    Accessible.name: MainWindow.sidebarToggleLabel
    MivoSymbol { anchors.centerIn: parent; name: "sidebar.leading"; size: 12 }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: MainWindow.toggleSidebar() }
    MivoToolTip { text: MainWindow.sidebarToggleLabel; active: mouse.containsMouse }
}
