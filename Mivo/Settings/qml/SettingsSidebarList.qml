// The settings section list in the window's sidebar column: the row back to the library, the
// list title, one row per section listed for the backend mode (its subtitle as the tooltip) and
// the version line. Showing it is showing the settings page; a changed selection runs the page's
// section hook. The tooltips open beside the list, clear of its rows and of the page's titles, and
// where the page leaves room beside its content, wrapped to fit there.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.MainWindow
import Mivo.Settings

MivoSurface {
    id: list
    color: Theme.controlBackground
    readonly property string selected: MainWindow.selectedSettingsSection
    // How wide a row's help may be to stay clear of the section's content (the page fills the
    // window beside the list; the rows end 6 before the list's edge); 0 when it cannot be.
    readonly property real helpRoom: SettingsPage.sectionHelpRoom(6, Window.width - width)
    onSelectedChanged: SettingsPage.sectionSelected(selected)
    Component.onCompleted: SettingsPage.pageShown(selected)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ItemDelegate {
            id: backRow
            hoverEnabled: true  // for its help, whatever the platform's hover effects
            objectName: "settingsBack"
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            Layout.topMargin: 10
            implicitHeight: 30
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            MivoToolTip { text: qsTr("Return to your library"); edge: Qt.RightEdge; avoid: [list]; active: backRow.hovered; maximumWidth: list.helpRoom > 0 ? Math.min(list.helpRoom, usualMaximumWidth) : usualMaximumWidth }
            contentItem: Row {
                spacing: 6
                MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "chevron.backward"; size: 12 }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Back to App")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.secondaryLabel
                }
            }
            background: Item {}
            onClicked: MainWindow.closeSettings()
        }
        Label {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            leftPadding: 16
            rightPadding: 16
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Settings")
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.label
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            spacing: 2
            Repeater {
                model: SettingsPage.sections
                delegate: ItemDelegate {
                    id: sectionRow
                    hoverEnabled: true  // for its help, whatever the platform's hover effects
                    required property string sectionKey
                    required property string sectionTitle
                    required property string sectionSubtitle
                    readonly property bool current: MainWindow.selectedSettingsSection === sectionKey
                    // As the list's: the row ends 6 before the list's edge, as wide as it but for 6 each side.
                    readonly property real helpRoom: SettingsPage.sectionHelpRoom(6, Window.width - width - 12)
                    objectName: "section:" + sectionKey
                    Layout.fillWidth: true
                    implicitHeight: 30
                    leftPadding: 10
                    rightPadding: 10
                    // Inside the row's height: the style's padding is taller than the row.
                    topPadding: 4
                    bottomPadding: 4
                    // A control reads "&" as a mnemonic mark.
                    text: sectionTitle.replace("&", "&&")
                    font.pixelSize: 12
                    font.weight: current ? Font.DemiBold : Font.Normal
                    MivoToolTip {
                        objectName: "sectionTip"
                        text: sectionRow.sectionSubtitle
                        edge: Qt.RightEdge
                        avoid: [sectionRow.parent]
                        active: sectionRow.hovered
                        maximumWidth: sectionRow.helpRoom > 0 ? Math.min(sectionRow.helpRoom, usualMaximumWidth) : usualMaximumWidth
                    }
                    Accessible.selected: current
                    background: Rectangle {
                        radius: 5
                        color: sectionRow.current ? Theme.unemphasizedSelectedContentBackground : "transparent"
                    }
                    onClicked: if (!current) MainWindow.openSettings(sectionKey)
                }
            }
        }
        Item { Layout.fillHeight: true }
        Label {
            visible: Qt.application.version !== ""
            Layout.margins: 16
            text: qsTr("Mivo ") + Qt.application.version
            font.pixelSize: 10
            color: Theme.tertiaryLabel
        }
    }
    MivoHairline { edge: "trailing" }
}
