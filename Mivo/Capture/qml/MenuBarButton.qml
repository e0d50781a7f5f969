// A small popover button: a symbol and a title, bordered, or filled with `tint` when prominent;
// `tabular` draws its digits at one width (a running time).
import QtQuick
import QtQuick.Controls
import Mivo.Design

Button {
    id: button
    hoverEnabled: true  // for its help, whatever the platform's hover effects
    property string symbol
    property bool prominent: false
    property color tint: Theme.systemBlue
    property string tip
    property bool tabular: false
    font: Theme.font(11, Font.Medium, tabular)
    leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
    opacity: enabled ? 1 : 0.45
    MivoToolTip { text: button.tip; active: button.hovered }
    Accessible.name: text
    contentItem: Row {
        spacing: 5
        MivoSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol; size: 11
            color: button.prominent ? Theme.onAccent : Theme.label
            visible: button.symbol.length > 0
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text; font: button.font
            color: button.prominent ? Theme.onAccent : Theme.label
        }
    }
    background: Rectangle {
        radius: 6
        color: button.prominent ? (button.down ? Qt.darker(button.tint, 1.1) : button.tint)
                                : (button.down ? Theme.quaternaryLabel : Theme.controlBackground)
        border.width: button.prominent ? 0 : 1
        border.color: Theme.separator
    }
}
