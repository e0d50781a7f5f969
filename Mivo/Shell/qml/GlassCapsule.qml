import QtQuick
import Mivo.Design

// The background of a sign-in button: glass on the poster backdrop (tinted with the accent
// when prominent), or a white / text-background capsule with a fine outline.
Rectangle {
    property bool isPoster: true
    property bool isProminent: false
    property bool pressed: false
    radius: height / 2
    color: isPoster ? (isProminent ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, pressed ? 0.75 : 0.6)
                                   : Qt.rgba(1, 1, 1, pressed ? 0.22 : 0.14))
                    : (isProminent ? Theme.overlayForeground : Theme.textBackground)
    border.width: Theme.outlineWidth
    border.color: isPoster ? Theme.withAlpha(Theme.overlayForeground, 0.35) : (isProminent ? Theme.withAlpha(Theme.scrim, 0.08) : Theme.separator)
    Rectangle {
        visible: !parent.isPoster && parent.isProminent
        z: -1
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: parent.radius
        color: Theme.withAlpha(Theme.scrim, 0.10)
    }
}
