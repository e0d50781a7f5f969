// A bordered push button that reads as a button on any surface (a card, a sheet, the page): the
// label in 12 pt medium on the control fill with a hairline border, or white on the accent when
// `prominent`; pressed darkens it, a disabled one is dimmed.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Button {
    id: button
    property bool prominent: false
    font: Theme.font(12, Font.Medium)
    leftPadding: 12; rightPadding: 12; topPadding: 5; bottomPadding: 5
    opacity: enabled ? 1 : 0.45
    contentItem: Text {
        text: button.text
        font: button.font
        color: button.prominent ? Theme.onAccent : Theme.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    background: Rectangle {
        implicitHeight: 26
        radius: 6
        color: button.prominent ? Theme.accent : Theme.controlBackground
        border.width: button.prominent ? 0 : Theme.outlineWidth
        border.color: Theme.separator
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.withAlpha(Theme.label, button.down ? 0.12 : button.hovered ? 0.05 : 0)
        }
    }
}
