// The board: one column per kind, ordered by kind, each listing its collections as cards with a
// preview strip, the name and the save count.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Collections

Flickable {
    id: board
    required property CollectionsOverviewModel overview
    contentWidth: columnsRow.width + 32
    contentHeight: columnsRow.height + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
    Row {
        id: columnsRow
        x: 16; y: 16; spacing: 14
        Repeater {
            model: board.overview.boardColumns
            Rectangle {
                id: column
                objectName: "boardColumn"
                required property var modelData
                width: 260; height: content.height + 20
                radius: 8
                color: Theme.textBackground
                clip: true
                Column {
                    id: content
                    x: 10; y: 10; width: parent.width - 20; spacing: 10
                    Row {
                        spacing: 6
                        Text { objectName: "boardColumnTitle"; text: column.modelData.title; font: Theme.font(11.5, Font.DemiBold); color: Theme.label; textFormat: Text.PlainText }
                        Text { text: column.modelData.countText; font: Theme.font(9); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Repeater {
                        model: column.modelData.cards.map(card => ({ value: card, owner: board }))
                        Rectangle {
                            id: card
                            required property var modelData
                            readonly property var collection: modelData.value
                            // The model this card was made for; it asks for the card's previews
                            // and is told when they are no longer shown.
                            property CollectionsOverviewModel overview
                            width: parent?.width ?? 0; height: cardColumn.height + 18
                            color: Theme.textBackground
                            Component.onCompleted: {
                                overview = (modelData.owner as CollectionsBoard)?.overview ?? null
                                overview?.wantPreview(collection.collectionId)
                            }
                            Component.onDestruction: if (overview) overview.releasePreview(collection.collectionId)
                            Accessible.role: Accessible.Button
                            Accessible.name: collection.name
                            Accessible.selected: collection.selected
                            Column {
                                id: cardColumn
                                x: 9; y: 9; width: parent.width - 18; spacing: 7
                                Item {
                                    width: parent.width; height: 78
                                    PreviewStrip { anchors.fill: parent; tiles: card.collection.tiles; symbol: card.collection.symbol }
                                }
                                Text { width: parent.width; text: card.collection.name; font: Theme.font(12, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                                Text { text: card.collection.saveCount; font: Theme.font(10); color: Theme.tertiaryLabel }
                            }
                            SelectionBorder { selected: card.collection.selected }
                            MouseArea { anchors.fill: parent; onClicked: card.overview?.select(card.collection.collectionId) }
                        }
                    }
                }
            }
        }
    }
}
