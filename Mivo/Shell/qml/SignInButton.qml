import QtQuick
import Mivo.Design
import QtQuick.Controls

// A sign-in choice: icon, title, and a trailing arrow on a glass capsule, 44 points high.
AbstractButton {
    id: button
    property string iconText
    property bool iconOnWhite: false
    property bool isPoster: true
    property bool isProminent: false
    readonly property color textColor: isPoster ? Theme.overlayForeground : (isProminent ? Theme.withAlpha(Theme.scrim, 0.85) : Theme.label)
    implicitHeight: 44
    leftPadding: 14
    rightPadding: 14
    opacity: enabled ? 1 : 0.62
    Accessible.name: text
    contentItem: Item {
        implicitHeight: 44
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 22; height: 22; radius: 11
            color: button.iconOnWhite ? Theme.overlayForeground : "transparent"
            Text {
                anchors.centerIn: parent
                text: button.iconText
                color: button.iconOnWhite ? Theme.signInProviderBlue : button.textColor
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }
        Text {
            x: 22 + 12  // after the icon
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.textColor
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "→"
            color: Qt.rgba(button.textColor.r, button.textColor.g, button.textColor.b, 0.55)
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
    background: GlassCapsule {
        isPoster: button.isPoster
        isProminent: button.isProminent
        pressed: button.pressed
    }
}
