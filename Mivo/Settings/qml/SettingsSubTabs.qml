// The sub-tab layout of a settings section: a column of the sub-tab titles and the chosen
// sub-tab's content (its children, each showing itself while `chosen` names it). The choice is
// kept per section title by the settings page. No tooltip covers the titles.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

RowLayout {
    id: layout
    // The section's title, under which the choice is kept.
    property string sectionTitle
    property var titles: []
    readonly property string chosen: SettingsPage.subTabSelection[sectionTitle] ?? (titles.length > 0 ? titles[0] : "")
    default property alias content: contentColumn.data
    Layout.fillWidth: true
    spacing: 0

    ColumnLayout {
        id: tabColumn
        TipClearance.keepClear: true
        // Wide enough for the longest title in the chosen tab's bold face.
        Layout.preferredWidth: Math.max(150, tabColumn.implicitWidth)
        Layout.maximumWidth: Math.max(150, tabColumn.implicitWidth)
        Layout.alignment: Qt.AlignTop
        spacing: 2
        Repeater {
            model: layout.titles.map((name) => ({ name, layout }))
            delegate: ItemDelegate {
                id: tabItem
                required property var modelData
                objectName: "subTab:" + modelData.name
                Layout.fillWidth: true
                implicitHeight: 30
                leftPadding: 10
                rightPadding: 10
                // Inside the row's height: the style's padding is taller than the row.
                topPadding: 4
                bottomPadding: 4
                // A control reads "&" as a mnemonic mark.
                text: modelData.name.replace("&", "&&")
                font.pixelSize: 12
                font.weight: modelData.layout.chosen === modelData.name ? Font.DemiBold : Font.Normal
                implicitWidth: boldTitle.implicitWidth + leftPadding + rightPadding + 2
                Text {
                    id: boldTitle
                    visible: false
                    text: tabItem.text
                    font.family: tabItem.font.family
                    font.pixelSize: tabItem.font.pixelSize
                    font.weight: Font.DemiBold
                }
                background: Rectangle {
                    radius: 5
                    color: tabItem.modelData.layout.chosen === tabItem.modelData.name
                           ? Theme.unemphasizedSelectedContentBackground : "transparent"
                }
                onClicked: SettingsPage.setSubTab(modelData.layout.sectionTitle, modelData.name)
            }
        }
    }
    ColumnLayout {
        id: contentColumn
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        Layout.leftMargin: 22
        spacing: 22
    }
}
