// A check box in the size of the interface's text: a 14 pt rounded box, filled with the accent
// and ticked while checked, then the label in 12 pt.
import QtQuick
import QtQuick.Controls
import Mivo.Design

CheckBox {
    id: box
    font: Theme.font(12)
    spacing: 6
    padding: 2
    indicator: Rectangle {
        implicitWidth: 14
        implicitHeight: 14
        x: box.leftPadding
        y: (box.height - height) / 2
        radius: 3
        color: box.checked ? Theme.accent : Theme.controlBackground
        border.width: box.checked ? 0 : 1
        border.color: box.visualFocus ? Theme.accent : Theme.secondaryLabel
        opacity: box.enabled ? 1 : 0.45
        Text {
            anchors.centerIn: parent
            visible: box.checked
            text: "✓"
            font: Theme.font(10, Font.Bold)
            color: Theme.onAccent
        }
    }
    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        font: box.font
        color: Theme.label
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
}
