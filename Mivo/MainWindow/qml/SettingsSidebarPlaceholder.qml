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
        readonly property string list: "qrc:/Mivo/Settings/SettingsSidebarList.qml"
        source: typeof ShellServices !== "undefined" && ShellServices.resourceExists(list) ? list : ""
    }
    Column {
        visible: list.status !== Loader.Ready
        y: 44; x: 7; width: parent.width - 14
        spacing: 2
        SidebarRowView {
            width: parent.width
            icon: "sidebar.leading"; title: "Back"
            onClicked: MainWindow.closeSettings()
        }
        SidebarRowView {
            width: parent.width
            icon: "cpu"; title: "Self-Hosting"
            selected: MainWindow.selectedSettingsSection === "selfHosting"
            onClicked: MainWindow.openSettings("selfHosting")
        }
    }
    MivoHairline { edge: "trailing" }
}
