import QtQuick
import Mivo.Design

// The product mark: a rounded tile with the letter M, optionally with a soft glow.
Item {
    id: mark
    property real size: 64
    property bool glow: false
    property color accent: Theme.brandAccent
    width: size
    height: size

    Rectangle {
        visible: mark.glow
        anchors.centerIn: parent
        width: mark.size * 1.6
        height: width
        radius: width / 2
        color: mark.accent
        opacity: 0.18
    }
    Rectangle {
        anchors.fill: parent
        radius: mark.size * 0.24
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(mark.accent, 1.35) }
            GradientStop { position: 1; color: mark.accent }
        }
        Text {
            anchors.centerIn: parent
            text: "M"
            color: Theme.overlayForeground
            font.pixelSize: mark.size * 0.55
            font.weight: Font.Bold
        }
    }
    Accessible.ignored: true
}
