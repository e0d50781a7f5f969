// One suggested question of the empty chat: symbol, question and subtitle, an arrow; highlighted
// while hovered; a click calls `action`.
import QtQuick
import Mivo.Design

Item {
    id: card
    property string text
    property string subtitle
    property string icon
    signal action()
    width: parent ? parent.width : 0
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: text
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: area.containsMouse ? Theme.quaternaryLabel : "transparent"
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        MivoSymbol { width: 20; anchors.verticalCenter: parent.verticalCenter; name: card.icon; size: 12; color: Theme.secondaryLabel }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            width: card.width - 24 - 20 - 12 - 12 - 16
            Text { width: parent.width; text: card.text; font: Theme.font(13, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
            Text { width: parent.width; text: card.subtitle; font: Theme.font(10); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
        }
    }
    MivoSymbol { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.right"; size: 9; color: Theme.tertiaryLabel }
    MivoHairline { edge: "bottom" }
    AskButtonArea { id: area; onClicked: card.action() }
}
