// One result of the add-item sheet: symbol, title over an optional subtitle, the kind and a
// trailing glyph (a check on the highlighted row, return while hovered).
import QtQuick
import Mivo.Design

Rectangle {
    id: row
    required property int index
    required property string title
    required property string subtitle
    required property string icon
    required property string kindLabel
    property bool isSelected: false
    signal activated()
    implicitHeight: Math.max(42, texts.implicitHeight + 12)
    color: isSelected ? Theme.unemphasizedSelectedContentBackground : hover.hovered ? Theme.quaternaryLabel : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: (isSelected ? "Selected, " : "") + kindLabel + ". Adds this item to the canvas"
    Accessible.onPressAction: row.activated()
    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; onClicked: row.activated() }
    Row {
        x: 16; spacing: 8
        width: parent.width - 32
        anchors.verticalCenter: parent.verticalCenter
        MivoSymbol { name: row.icon; size: 12; width: 20; height: 20; color: Theme.secondaryLabel; Accessible.ignored: true; anchors.verticalCenter: parent.verticalCenter }
        Column {
            id: texts
            width: parent.width - 20 - 14 - kind.implicitWidth - 8 * 3 - 8
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Text { width: parent.width; text: row.title; font: Theme.font(13); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
            Text { visible: row.subtitle !== ""; width: parent.width; text: row.subtitle; font: Theme.font(11); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
        }
        Item { width: 8; height: 1 }
        Text { id: kind; text: row.kindLabel; font: Theme.font(11); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
        MivoSymbol {
            width: 14
            name: row.isSelected ? "checkmark" : "return"
            size: 10; weight: Font.DemiBold
            color: row.isSelected ? Theme.label : Theme.tertiaryLabel
            opacity: row.isSelected || hover.hovered ? 1 : 0
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MivoHairline {}
}
