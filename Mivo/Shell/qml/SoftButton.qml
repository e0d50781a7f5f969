import QtQuick
import Mivo.Design
import QtQuick.Controls

// A soft accent button: accent text on a 13 % accent fill.
AbstractButton {
    id: button
    property real radius: 4
    leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
    opacity: enabled ? 1 : 0.5
    scale: pressed ? 0.98 : 1
    contentItem: Text {
        text: button.text
        color: Theme.accent
        font.pixelSize: 13
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
    }
    background: Rectangle {
        radius: button.radius
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.13)
    }
}
