// The shell of a scrolling settings section: the header and the content (its children) in a
// block inset 34 at the sides, at most 840 wide and centred, scrolling vertically.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.MainWindow
import Mivo.Settings

MivoSurface {
    id: page
    // The section's key ("general"): the one the window shows.
    readonly property string section: MainWindow.selectedSettingsSection
    default property alias content: column.data
    implicitWidth: 720
    implicitHeight: 640

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        Item {
            width: parent.width
            implicitHeight: column.implicitHeight + 28 + 40
            ColumnLayout {
                id: column
                x: SettingsPage.contentInset(parent.width)
                y: 28
                width: parent.width - 2 * x
                spacing: 22
                SettingsSectionHeader {
                    Layout.fillWidth: true
                    title: SettingsPage.sectionTitle(page.section)
                    subtitle: SettingsPage.sectionSubtitle(page.section)
                }
            }
        }
    }
}
