import QtQuick
import Mivo.Design
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Shell

// The last onboarding page: five optional capabilities, each with what it is for and one
// control. Statuses are read from the platform each time the page is shown.
Item {
    id: page
    readonly property var permissions: OnboardingPermissions
    Component.onCompleted: permissions.refreshStatuses()

    ColumnLayout {
        anchors.fill: parent
        spacing: 24
        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "A few permissions"
                color: Theme.label
                font.pixelSize: 24
                font.weight: Font.DemiBold
                font.letterSpacing: -0.25
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                text: "All optional — grant them now, or when a feature first asks."
                color: Theme.secondaryLabel
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 14
            }
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(560, page.width - 96)
            implicitHeight: rows.implicitHeight
            radius: 8
            color: Theme.controlBackground
            border.width: Theme.outlineWidth
            border.color: Theme.separator
            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: [
                        { key: "notifications", symbol: "bell.badge.fill", tile: Theme.systemRed, title: "Notifications",
                          detail: "Reminders on your saves and the weekly digest." },
                        { key: "microphone", symbol: "mic.fill", tile: Theme.systemOrange, title: "Microphone",
                          detail: "Voice memos, and voice commands while you hold the shortcut." },
                        { key: "speech", symbol: "waveform", tile: Theme.systemPurple, title: "Speech Recognition",
                          detail: "Transcribes what you say so “save this tab” can act on it." },
                        { key: "extension", symbol: "safari.fill", tile: Theme.accent, title: "Browser Extension",
                          detail: "Save the page you're reading from your browser's toolbar." },
                        { key: "login", symbol: "power", tile: Theme.systemGreen, title: "Launch at Login",
                          detail: "Menu bar, shortcuts, and sync ready when the computer is." }
                    ]
                    Item {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property int status: modelData.key === "notifications" ? page.permissions.notifications
                                                    : modelData.key === "microphone" ? page.permissions.microphone
                                                    : modelData.key === "speech" ? page.permissions.speech : -1
                        width: parent ? parent.width : 0
                        height: Math.max(50, text.implicitHeight + 20)
                        Rectangle { visible: row.index > 0; x: 46; width: parent.width - 46; height: Theme.outlineWidth; color: Theme.separator }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 12
                            Rectangle {
                                implicitWidth: 30; implicitHeight: 30; radius: 7
                                color: row.modelData.tile
                                MivoSymbol { anchors.centerIn: parent; name: row.modelData.symbol; size: 13; weight: Font.Bold; color: Theme.overlayForeground }
                            }
                            Column {
                                id: text
                                Layout.fillWidth: true
                                spacing: 2
                                Text { text: row.modelData.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.label }
                                Text { width: parent.width; text: row.modelData.detail; font.pixelSize: 11; wrapMode: Text.Wrap; color: Theme.secondaryLabel }
                            }
                            Item { Layout.preferredWidth: 8 }
                            // The row's control.
                            PermissionControlLoader {
                                sourceComponent: row.modelData.key === "extension" ? extensionControl
                                               : row.modelData.key === "login" ? loginControl
                                               : row.status === OnboardingPermissions.Granted ? grantedControl
                                               : row.status === OnboardingPermissions.Denied ? deniedControl
                                               : row.status === OnboardingPermissions.Unavailable ? unavailableControl : allowControl
                                rowData: row.modelData
                                rowStatus: row.status
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }
    }

    // Components below reach OnboardingPermissions directly and their row through their loader.

    Component {
        id: allowControl
        SoftButton {
            readonly property var rowData: (parent as PermissionControlLoader)?.rowData ?? ({})
            objectName: "allow-" + rowData.key
            text: "Allow"
            enabled: ((parent as PermissionControlLoader)?.rowStatus ?? -1) === OnboardingPermissions.NotRequested
            onClicked: {
                if (rowData.key === "notifications") OnboardingPermissions.requestNotificationPermission();
                else if (rowData.key === "microphone") OnboardingPermissions.requestMicrophoneAccess();
                else if (rowData.key === "speech") OnboardingPermissions.requestSpeechAuthorization();
            }
        }
    }
    Component {
        id: grantedControl
        MivoSymbol {
            name: "checkmark.circle.fill"; size: 16; weight: Font.Bold; color: Theme.accent
            Accessible.ignored: false
            Accessible.name: ((parent as PermissionControlLoader)?.rowData.title ?? "") + " granted"
        }
    }
    Component {
        id: unavailableControl
        Text {
            objectName: "unavailable-" + ((parent as PermissionControlLoader)?.rowData.key ?? "")
            text: "No input device"
            font.pixelSize: 11
            color: Theme.secondaryLabel
        }
    }
    Component {
        id: deniedControl
        Button { text: "Open Settings"; font.pixelSize: 11; onClicked: OnboardingPermissions.openPrivacySettings() }
    }
    Component {
        id: extensionControl
        SoftButton { text: "Open the browser's extensions…"; onClicked: OnboardingPermissions.openBrowserExtensionSettings() }
    }
    Component {
        id: loginControl
        Switch {
            objectName: "launchAtLogin"
            checked: OnboardingPermissions.launchAtLogin
            Accessible.name: "Launch at Login"
            onToggled: OnboardingPermissions.launchAtLogin = checked
        }
    }
}
