// Screen header: symbol, title with an optional count chip, subtitle (always present), and the
// caller's trailing content; 24 pt at the sides, at least 56 pt tall, hairline at the bottom. No
// tooltip covers the title and subtitle.
import QtQuick
import Mivo.Design

Rectangle {
    id: header
    property string title
    property string subtitle
    property string icon
    property var count: undefined
    default property alias trailing: trailingSlot.data
    implicitHeight: Math.max(56, texts.implicitHeight + 20)
    color: Theme.textBackground
    Row {
        anchors.left: parent.left; anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        MivoSymbol { name: header.icon; size: 13; weight: Font.DemiBold; width: 20; anchors.verticalCenter: parent.verticalCenter }
        Column {
            id: texts
            TipClearance.keepClear: true
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Row {
                spacing: 8
                Text { text: header.title; font.family: Theme.fontFamily; font.pixelSize: 17; font.weight: Font.DemiBold; font.letterSpacing: -0.1; color: Theme.label; textFormat: Text.PlainText }
                MivoChip { visible: header.count !== undefined; text: header.count === undefined ? "" : Theme.countText(header.count); anchors.verticalCenter: parent.verticalCenter }
            }
            Text { text: header.subtitle; font: Theme.caption; color: Theme.secondaryLabel; textFormat: Text.PlainText }
        }
    }
    Row {
        id: trailingSlot
        anchors.right: parent.right; anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
    }
    MivoHairline { edge: "bottom" }
}
