// State row: symbol in the tone's colour, title and an optional wrapping message, then the
// caller's accessory; 16 pt at the sides, 12 above and below; the whole row is its hit area.
import QtQuick
import Mivo.Design

Item {
    id: row
    property string title
    property string message
    property string icon
    property int tone: StatusTone.Neutral
    default property alias accessory: accessorySlot.data
    signal clicked()
    implicitHeight: Math.max(texts.implicitHeight, accessorySlot.height) + 24
    MouseArea { anchors.fill: parent; onClicked: row.clicked() }
    MivoSymbol {
        id: symbol
        x: 16; width: 20
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon; size: 13; color: Theme.toneColor(row.tone)
    }
    Column {
        id: texts
        anchors.left: symbol.right; anchors.leftMargin: 12
        anchors.right: accessorySlot.left; anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text { width: parent.width; text: row.title; font: Theme.body; color: Theme.label; textFormat: Text.PlainText; elide: Text.ElideRight }
        Text {
            width: parent.width; visible: row.message !== ""
            text: row.message; font: Theme.caption; color: Theme.secondaryLabel
            wrapMode: Text.WordWrap; textFormat: Text.PlainText
        }
    }
    Row {
        id: accessorySlot
        anchors.right: parent.right; anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
    }
}
