// One pick in the Picks list: emoji tile, title with the lock of a sealed pick, its count line
// and its description (two lines at most); selected and hover fills. A pure view of its row.
import QtQuick
import Mivo.Design

Item {
    id: card
    property string emoji
    property string title
    property string pickDescription
    property string countLabel
    property bool isSealed: false
    property bool isSelected: false
    property string accessibilityLabel
    readonly property bool isHovered: hover.hovered
    signal clicked()

    implicitHeight: Math.max(34, texts.implicitHeight) + 18
    Accessible.role: Accessible.Button
    Accessible.name: accessibilityLabel
    Accessible.description: "Opens the pick and its saved items"
    Accessible.selected: isSelected

    HoverHandler { id: hover }
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: card.isSelected ? Theme.unemphasizedSelectedContentBackground
                               : card.isHovered ? Theme.quaternaryLabel : "transparent"
    }
    Rectangle {
        id: tile
        x: 10; y: 9
        width: 34; height: 34; radius: 6
        color: Theme.textBackground
        Text { anchors.centerIn: parent; text: card.emoji; font: Theme.font(22) }
    }
    Column {
        id: texts
        anchors.left: tile.right; anchors.leftMargin: 10
        anchors.right: parent.right; anchors.rightMargin: 10
        y: 9
        spacing: 3
        Row {
            width: parent.width
            spacing: 5
            Text {
                objectName: "pickCardTitle"
                width: Math.min(implicitWidth, parent.width - (lock.visible ? lock.width + 7 : 0))
                text: card.title; font: Theme.font(12, Font.DemiBold); color: Theme.label
                elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText
            }
            MivoSymbol {
                id: lock
                objectName: "pickCardLock"
                visible: card.isSealed
                anchors.verticalCenter: parent.verticalCenter
                name: "lock.fill"; size: 8; color: Theme.tertiaryLabel
            }
        }
        Text { text: card.countLabel; font: Theme.font(10); color: Theme.tertiaryLabel; textFormat: Text.PlainText }
        Text {
            width: parent.width
            visible: card.pickDescription !== ""
            text: card.pickDescription; font: Theme.font(10); color: Theme.secondaryLabel
            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; textFormat: Text.PlainText
        }
    }
    TapHandler { onTapped: card.clicked() }
}
