// One sidebar row: symbol, title, a right-aligned count (blank for 0), 29 tall, with the
// unemphasized selection fill when selected.
import QtQuick
import Mivo.Design

Rectangle {
    id: row
    property string icon
    property string title
    property string countText
    property bool selected: false
    property real indent: 0
    property string detail
    property string accessibilityValue
    signal clicked()
    height: 29
    radius: 5
    color: selected ? Theme.unemphasizedSelectedContentBackground
                    : (mouse.containsMouse ? Theme.withAlpha(Theme.unemphasizedSelectedContentBackground, 0.5) : "transparent")
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: accessibilityValue
    Accessible.onPressAction: row.clicked()

    Row {
        anchors.left: parent.left; anchors.leftMargin: 7 + row.indent
        anchors.right: parent.right; anchors.rightMargin: 7
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7
        MivoSymbol {
            width: 16; height: 16
            name: row.icon; size: 12
            color: row.selected ? Theme.label : Theme.secondaryLabel
        }
        Text {
            width: parent.width - 16 - 7 - countLabel.width - 7
            text: row.title
            font: Theme.font(12.5, row.selected ? Font.Medium : Font.Normal)
            color: Theme.label
            elide: Text.ElideRight
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: countLabel
            width: Math.max(24, implicitWidth)
            horizontalAlignment: Text.AlignRight
            text: row.detail !== "" ? row.detail : row.countText
            font: Theme.font(10.5)
            color: Theme.secondaryLabel
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
    MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: row.clicked() }
}
