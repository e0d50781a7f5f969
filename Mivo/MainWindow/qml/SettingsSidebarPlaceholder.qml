// The settings section list in the sidebar column: a back row and the sections built so far.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    color: Theme.sidebarBackground
    Column {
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
        SidebarRowView {
            width: parent.width
            icon: "sparkles"; title: "Local AI"
            selected: MainWindow.selectedSettingsSection === "localAI"
            onClicked: MainWindow.openSettings("localAI")
        }
    }
    MivoHairline { edge: "trailing" }
}
