// The Notifications section: the weekly digest switch and the notification permission with the
// action that fits it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property NotificationSettings notifications: SettingsPage.notifications
    readonly property color toneColor: Theme.toneColor(notifications.statusTone)

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 22
        SettingsGroup {
            title: "Digest"
            SettingsToggleRow {
                objectName: "digestToggle"
                title: "Weekly digest notifications"
                detail: "Get a summary of your saves every Monday."
                checked: page.notifications.digestEnabled
                onSwitched: (on) => page.notifications.digestEnabled = on
            }
        }
        SettingsGroup {
            title: "System permission"
            SettingsValueRow {
                title: "Notifications"
                detail: page.notifications.statusText
                Row {
                    spacing: 4
                    MivoSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: page.notifications.statusSymbol
                        size: 11
                        color: page.toneColor
                    }
                    Label {
                        objectName: "notificationStatus"
                        text: page.notifications.statusText
                        font.pixelSize: 11
                        color: page.toneColor
                    }
                }
            }
            // The desktop has no per-application switch to send the user to.
            SettingsValueRow {
                visible: page.notifications.denied
                title: "Permission denied"
                detail: "Start your desktop's notification service, or allow Mivo in its settings."
            }
            SettingsActionRow {
                objectName: "requestNotifications"
                visible: !page.notifications.denied
                title: "Notification access"
                detail: "Let Mivo send digests and reminder notifications."
                buttonTitle: "Request"
                onTriggered: page.notifications.request()
            }
            Label {
                objectName: "notificationMessage"
                visible: page.notifications.message !== ""
                Layout.fillWidth: true
                Layout.margins: 12
                text: page.notifications.message
                font.pixelSize: 11
                color: page.toneColor
            }
        }
    }
}
