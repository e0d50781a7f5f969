// Filled accent button: white 13 pt semibold label on the accent, inset white outline at 0.16;
// pressed scales to 0.98 (not under reduced motion) and fades to 0.9, eased over 0.1 s.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Button {
    id: button
    property real radius: 8
    property bool prominent: true
    font: Theme.font(13, Font.DemiBold)
    leftPadding: 14; rightPadding: 14; topPadding: 7; bottomPadding: 7
    scale: down && !Theme.reduceMotion ? 0.98 : 1
    opacity: down ? 0.9 : 1
    Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    contentItem: Text { text: button.text; font: button.font; color: "white"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
    background: Rectangle {
        radius: button.radius
        color: Theme.accent
        border.color: Qt.rgba(1, 1, 1, 0.16)
        border.width: Theme.outlineWidth
    }
}
