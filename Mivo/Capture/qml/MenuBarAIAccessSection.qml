// The popover's background AI access section: the switch that lets the paired phone use this
// computer's AI provider and the provider's health, or a line saying that this computer has no
// background AI access yet.
import QtQuick
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

RowLayout {
    spacing: 8
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text { text: "Desktop AI access"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
        Text {
            objectName: "menuBarAIAccessSubtitle"
            Layout.fillWidth: true
            text: !TrayPopover.aiAccessAvailable ? "Not available on this computer yet."
                  : TrayPopover.aiAccessEnabled ? TrayPopover.aiHealthText : "Off"
            font: Theme.font(10); color: Theme.secondaryLabel
            elide: Text.ElideRight
        }
    }
    SettingsSwitch {
        objectName: "menuBarAIAccessSwitch"
        visible: TrayPopover.aiAccessAvailable
        checked: TrayPopover.aiAccessEnabled
        onToggled: TrayPopover.aiAccessEnabled = checked
        Accessible.name: "Desktop AI access"
    }
}
