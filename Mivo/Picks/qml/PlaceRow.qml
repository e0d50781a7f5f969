// One row of the places list: the "mappin" symbol, the place's name over its label, 48 pt high.
// The selection colour wins over the hover colour; the whole row, margins included, is the hit area.
import QtQuick
import Mivo.Design

Item {
    id: row
    required property var pin
    property bool isSelected: false
    signal activated()

    implicitHeight: 48
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: pin.name + ", " + pin.label
    Accessible.selected: isSelected

    HoverHandler { id: hover }
    TapHandler { onTapped: row.activated() }

    Rectangle {
        objectName: "rowFill"
        anchors.fill: parent
        anchors.leftMargin: 4; anchors.rightMargin: 4
        radius: 4
        color: row.isSelected ? Theme.unemphasizedSelectedContentBackground
               : hover.hovered ? Theme.quaternaryLabel : "transparent"
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }

        Row {
            anchors.fill: parent
            anchors.leftMargin: 8; anchors.rightMargin: 8
            spacing: 8
            Item {
                width: 16; height: parent.height
                MivoSymbol {
                    anchors.centerIn: parent
                    name: "mappin"; size: 11; weight: Font.Medium
                    color: row.isSelected ? Theme.accent : Theme.secondaryLabel
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 16 - 8 - 4
                spacing: 2
                Text {
                    width: parent.width
                    text: row.pin.name
                    font: Theme.font(12, row.isSelected ? Font.DemiBold : Font.Medium)
                    color: Theme.label
                    elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText
                }
                Text {
                    width: parent.width
                    text: row.pin.label
                    font: Theme.font(11)
                    color: Theme.secondaryLabel
                    elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText
                }
            }
        }
    }
}
