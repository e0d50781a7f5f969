// The Appearance section: the window's colour scheme (applied at once) and the two rows that
// describe the fixed layout.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property AppearanceSettings appearance: SettingsPage.appearance

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 22
        SettingsGroup {
            title: "Theme"
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 10
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Use the system appearance, or keep Mivo in a specific mode.")
                    font.pixelSize: 11
                    color: Theme.secondaryLabel
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    objectName: "appearancePicker"
                    Layout.maximumWidth: 320
                    spacing: 0
                    Repeater {
                        model: [
                            { value: "system", label: qsTr("System"), page },
                            { value: "light", label: qsTr("Light"), page },
                            { value: "dark", label: qsTr("Dark"), page }
                        ]
                        delegate: Button {
                            required property var modelData
                            objectName: "appearance:" + modelData.value
                            Layout.fillWidth: true
                            text: modelData.label
                            checkable: true
                            checked: modelData.page.appearance.appearance === modelData.value
                            onClicked: modelData.page.appearance.appearance = modelData.value
                        }
                    }
                }
            }
        }
        SettingsGroup {
            title: "Interface"
            SettingsValueRow {
                title: "Document-first layout"
                detail: "Mivo uses compact rows, quiet separators, and persistent context panels."
                Label { text: qsTr("Default"); font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryLabel }
            }
            SettingsValueRow {
                title: "Sidebar density"
                detail: "Keeps navigation compact enough for a desktop workspace."
                Label { text: qsTr("Compact"); font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryLabel }
            }
        }
    }
}
