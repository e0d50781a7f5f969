// The settings section list in the sidebar column, from the settings screens once they exist;
// a back row until then.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    color: Theme.dark ? "#262628" : "#F4F4F6"
    Loader {
        id: list
        anchors.fill: parent
        source: "qrc:/Mivo/Settings/SettingsSidebarList.qml"
    }
    SidebarRowView {
        visible: list.status !== Loader.Ready
        y: 44; x: 7; width: parent.width - 14
        icon: "sidebar.leading"; title: "Back"
        onClicked: MainWindow.closeSettings()
    }
    MivoHairline { edge: "trailing" }
}
