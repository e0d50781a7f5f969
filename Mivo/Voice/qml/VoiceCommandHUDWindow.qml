// The voice command panel's window: frameless, above other windows, never focused; the panel
// controller sizes, places and shows it and decides when it takes clicks.
import QtQuick
import QtQuick.Window
import Mivo.Voice

Window {
    id: hud
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    title: "Mivo voice command"
    color: "transparent"
    width: 400
    height: VoiceCommands.panelHeight

    VoiceCommandHUDView {
        anchors.fill: parent
    }
}
