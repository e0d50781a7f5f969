// Tinted accent button: accent 13 pt medium label on a 13 % accent fill; pressed scales to 0.98
// (not under reduced motion), eased over 0.1 s.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Button {
    id: button
    property real radius: 6
    font: Theme.font(13, Font.Medium)
    leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
    scale: down && !Theme.reduceMotion ? 0.98 : 1
    Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    contentItem: Text { text: button.text; font: button.font; color: Theme.accent; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
    background: Rectangle { radius: button.radius; color: Theme.withAlpha(Theme.accent, 0.13) }
}
