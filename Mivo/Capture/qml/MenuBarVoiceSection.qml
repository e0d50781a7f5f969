// The popover's voice-command section: how to talk to Mivo, the chirps switch and who
// understands the commands, or, while this computer has no voice commands, a line saying so.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

ColumnLayout {
    spacing: 6
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        MivoSymbol { name: "mic.fill"; size: 11; color: Theme.secondaryLabel }
        Text {
            objectName: "menuBarVoiceHint"
            text: !TrayPopover.voiceCommandsAvailable ? "Voice commands"
                  : TrayPopover.hotKeysAvailable ? "Hold Alt+Shift+Space to talk" : "Voice commands"
            font: Theme.font(13, Font.DemiBold); color: Theme.label
        }
        Item { Layout.fillWidth: true }
        SettingsSwitch {
            objectName: "menuBarChirps"
            visible: TrayPopover.voiceCommandsAvailable
            checked: TrayPopover.playsChirps
            onToggled: TrayPopover.playsChirps = checked
            Accessible.name: "Play chirps when a command finishes"
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "menuBarVoiceNote"
            Layout.fillWidth: true
            text: !TrayPopover.voiceCommandsAvailable ? "Not available on this computer yet."
                  : TrayPopover.hotKeysAvailable ? "“Save this tab” · “take a note”"
                  : "Keyboard shortcuts are unavailable on this desktop."
            font: Theme.font(10); color: Theme.secondaryLabel
            wrapMode: Text.Wrap
        }
        // A self-hosted library always routes on this computer: no choice then.
        ComboBox {
            id: routerPicker
            hoverEnabled: true  // for its help, whatever the platform's hover effects
            objectName: "menuBarRouterBackend"
            visible: TrayPopover.voiceCommandsAvailable && TrayPopover.offersRouterChoice
            model: ["Mivo Cloud", "Local AI"]
            currentIndex: TrayPopover.routesLocally ? 1 : 0
            font: Theme.font(10)
            implicitHeight: 22
            Accessible.name: "Understood by"
            MivoToolTip { text: "Mivo Cloud needs no local model. Local AI uses LM Studio or a CLI."; blocked: routerPicker.popup.visible; active: routerPicker.hovered }
            onActivated: index => TrayPopover.routesLocally = index === 1
        }
    }
}
