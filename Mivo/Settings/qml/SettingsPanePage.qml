// The shell of a full-height settings section: a header separated by a line, then the pane
// (its child) filling the rest.
import QtQuick
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

MivoSurface {
    id: page
    property string section
    default property alias pane: paneSlot.data
    implicitWidth: 720
    implicitHeight: 640

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Item {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 28 + 20
            SettingsSectionHeader {
                id: header
                x: 34
                y: 28
                width: parent.width - 68
                title: SettingsPage.sectionTitle(page.section)
                subtitle: SettingsPage.sectionSubtitle(page.section)
            }
            MivoHairline { edge: "bottom" }
        }
        Item {
            id: paneSlot
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
