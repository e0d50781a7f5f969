// The General section: launch at login and the workspace the window opens to, clipboard
// watching, and the list of the main keyboard shortcuts.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property GeneralSettings general: SettingsPage.general

    SettingsSubTabs {
        id: tabs
        sectionTitle: "General"
        titles: ["Startup", "Behavior", "Keyboard shortcuts"]

        SettingsGroup {
            visible: tabs.chosen === "Startup"
            title: "Startup"
            SettingsToggleRow {
                objectName: "launchAtLogin"
                title: "Launch Mivo at login"
                detail: "Open Mivo automatically when you sign in to this computer."
                checked: page.general.launchAtLogin
                onSwitched: (on) => page.general.launchAtLogin = on
            }
            SettingsValueRow {
                title: "Open to"
                detail: "Choose the workspace shown when Mivo launches."
                ComboBox {
                    objectName: "openTo"
                    implicitWidth: 130
                    readonly property var values: ["home", "saves", "library"]
                    model: [qsTr("Home"), qsTr("Your Saves"), qsTr("Library")]
                    currentIndex: values.indexOf(page.general.defaultDestination)
                    onActivated: (index) => page.general.defaultDestination = values[index]
                }
            }
            Label {
                objectName: "startupMessage"
                visible: page.general.startupMessage !== ""
                Layout.fillWidth: true
                Layout.margins: 12
                text: page.general.startupMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.secondaryLabel
            }
        }
        SettingsGroup {
            visible: tabs.chosen === "Behavior"
            title: "Behavior"
            SettingsToggleRow {
                objectName: "watchClipboard"
                title: "Watch clipboard for URLs"
                detail: "Offer to save web addresses copied to the clipboard."
                checked: page.general.watchClipboard
                onSwitched: (on) => page.general.watchClipboard = on
            }
        }
        SettingsGroup {
            visible: tabs.chosen !== "Startup" && tabs.chosen !== "Behavior"
            title: "Keyboard shortcuts"
            Repeater {
                model: [
                    { command: "Command bar", keys: "Ctrl K" },
                    { command: "Quick save", keys: "Ctrl ⇧ O" },
                    { command: "Toggle inspector", keys: "Ctrl I" },
                    { command: "Ask Mivo", keys: "Ctrl ⇧ A" },
                    { command: "Import bookmarks", keys: "Ctrl ⇧ I" }
                ]
                delegate: SettingsValueRow {
                    id: shortcutRow
                    required property var modelData
                    title: modelData.command
                    Rectangle {
                        implicitWidth: keyLabel.implicitWidth + 14
                        implicitHeight: 22
                        radius: 4
                        color: Theme.unemphasizedSelectedTextBackground
                        Label {
                            id: keyLabel
                            anchors.centerIn: parent
                            text: shortcutRow.modelData.keys
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.secondaryLabel
                        }
                    }
                }
            }
        }
    }
}
