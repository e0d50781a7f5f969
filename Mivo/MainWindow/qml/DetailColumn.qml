// The detail column: the window toolbar (sidebar toggle while hidden, the add-pane menu beside
// a note), the content for the sidebar selection, and the inspector at its trailing edge. Nothing
// of a page draws past its bounds, into the strips of the overlays around it.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    id: detail
    color: Theme.textBackground
    clip: true

    Item {
        id: toolbar
        width: parent.width; height: 40
        SidebarToggleButton {
            visible: !MainWindow.sidebarVisible
            x: 12; anchors.verticalCenter: parent.verticalCenter
        }
        AddPaneMenu {
            visible: MainWindow.showAddPaneMenu
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    ContentArea {
        id: content
        anchors.top: toolbar.bottom; anchors.bottom: parent.bottom
        width: parent.width - inspector.width
    }

    InspectorPane {
        id: inspector
        anchors.top: toolbar.bottom; anchors.bottom: parent.bottom; anchors.right: parent.right
        width: MainWindow.inspectorPresented ? 360 : 0
        clip: true
        Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
}
