// One category card of the Explore grid: symbol tile, name, count and two example titles.
// Pressing it tells the grid.
import QtQuick
import Mivo.Design
import Mivo.Library

Rectangle {
    id: card
    required property var modelData
    readonly property var category: modelData
    width: ((GridView.view as GridView)?.cellWidth ?? 222) - 12
    height: 82
    radius: 8
    color: hover.hovered ? Theme.quaternaryLabel : Theme.textBackground
    border.color: Theme.separator; border.width: Theme.outlineWidth
    Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 130; easing.type: Easing.OutQuad } }
    Accessible.role: Accessible.Button
    Accessible.name: card.category.type || ""
    Accessible.description: Theme.countText(card.category.count || 0) + " saved"

    Column {
        id: content
        x: 12; y: 12; width: parent.width - 24; spacing: 8
        Item {
            width: parent.width; height: 28
            Rectangle {
                id: tile
                width: 28; height: 28; radius: 6; color: Theme.unemphasizedSelectedTextBackground
                MivoSymbol { anchors.centerIn: parent; name: card.category.symbol || "tag"; size: 14; color: Theme.secondaryLabel }
            }
            Text {
                anchors.left: tile.right; anchors.leftMargin: 12; anchors.right: count.left; anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: card.category.type || ""; font: Theme.font(13, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText
            }
            Text {
                id: count
                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                text: Theme.countText(card.category.count || 0); font: Theme.font(10, Font.Medium, true); color: Theme.secondaryLabel
            }
        }
        Text {
            visible: text !== ""
            width: parent.width
            text: card.category.examples || ""; font: Theme.font(11); color: Theme.secondaryLabel
            maximumLineCount: 2; wrapMode: Text.WordWrap; elide: Text.ElideRight; textFormat: Text.PlainText
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: (card.GridView.view as ExploreGrid)?.picked(card.category.type, card.category.count) }
}
