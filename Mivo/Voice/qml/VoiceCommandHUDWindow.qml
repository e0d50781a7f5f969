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
    // The panel controller sets the height, keeping the bottom edge where it is.
    width: 400
    height: 104

    VoiceCommandHUDView {
        width: 400
        height: VoiceCommands.panelHeight
    }
}
