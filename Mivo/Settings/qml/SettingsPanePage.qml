// The shell of a full-height settings section: a header separated by a line, then the pane
// (its child) filling the rest; header and pane in a block at most 840 wide and centred, as the
// scrolling sections have it.
import QtQuick
import QtQuick.Layouts
import Mivo.Design
import Mivo.MainWindow
import Mivo.Settings

MivoSurface {
    id: page
    // The section's key ("general"): the one the window shows.
    readonly property string section: MainWindow.selectedSettingsSection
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
                x: SettingsPage.contentInset(parent.width)
                y: 28
                width: parent.width - 2 * x
                title: SettingsPage.sectionTitle(page.section)
                subtitle: SettingsPage.sectionSubtitle(page.section)
            }
            MivoHairline { edge: "bottom" }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Item {
                id: paneSlot
                objectName: "settingsPane"
                x: (parent.width - width) / 2
                width: Math.min(parent.width, 840)
                height: parent.height
            }
        }
    }
}
