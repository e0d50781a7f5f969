// One row of the canvas table: symbol and shown title, item count, relative update date and an
// arrow while hovered. A click opens the canvas.
import QtQuick
import Mivo.Design

Rectangle {
    id: row
    required property string canvasId
    required property string title
    required property int itemCount
    required property string updated
    required property string accessibleValue
    signal activated()
    implicitHeight: 42
    color: hover.hovered ? Theme.quaternaryLabel : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: accessibleValue + ". Opens the canvas"
    Accessible.onPressAction: row.activated()
    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; onClicked: row.activated() }
    Row {
        x: 24; spacing: 8
        width: parent.width - 48
        anchors.verticalCenter: parent.verticalCenter
        Row {
            width: parent.width - 72 - 130 - 20 - 24
            spacing: 8
            MivoSymbol { name: "rectangle.3.group"; size: 12; width: 20; height: 20; color: Theme.secondaryLabel; Accessible.ignored: true }
            Text { width: parent.width - 28; text: row.title; font: Theme.font(13); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
        }
        Text { width: 72; text: Theme.countText(row.itemCount); font: Theme.font(11); color: Theme.secondaryLabel }
        Text { width: 130; text: row.updated; font: Theme.font(11); color: Theme.secondaryLabel; elide: Text.ElideRight }
        MivoSymbol { width: 20; name: "arrow.up.right"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel; opacity: hover.hovered ? 1 : 0; Accessible.ignored: true }
    }
    MivoHairline {}
}
