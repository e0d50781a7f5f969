// The settings section list in the sidebar column: a back row and the screen table's settings
// entries.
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
        Repeater {
            model: SettingsSectionsModel {}
            delegate: SidebarRowView {
                required property string section
                required property string sectionTitle
                required property string sectionSymbol
                width: parent ? parent.width : 0
                icon: sectionSymbol
                title: sectionTitle
                selected: MainWindow.selectedSettingsSection === section
                onClicked: MainWindow.openSettings(section)
            }
        }
    }
    MivoHairline { edge: "trailing" }
}
