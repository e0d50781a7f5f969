// The gallery: adaptive columns of cards (220 to 290 pt wide, 14 apart), each a preview strip
// over the name, subtitle and save count; a click selects, the context menu opens.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Collections

GridView {
    id: grid
    required property CollectionsOverviewModel overview
    signal openCollection(string id)
    readonly property int columns: Math.max(1, Math.floor((width - 32 + 14) / (220 + 14)))
    readonly property real cardWidth: Math.min(290, (width - 32 - 14 * (columns - 1)) / columns)
    leftMargin: 16; rightMargin: 16; topMargin: 16; bottomMargin: 16
    cellWidth: cardWidth + 14
    cellHeight: 108 + 72 + 14
    clip: true
    model: overview
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    delegate: Item {
        id: cell
        required property string collectionId
        required property string name
        required property string subtitle
        required property string saveCount
        required property string symbol
        required property bool selected
        required property var tiles
        readonly property CollectionsGallery gallery: GridView.view as CollectionsGallery
        // The model this card was made for; it asks for the card's previews and is told when
        // they are no longer shown.
        property CollectionsOverviewModel overview
        width: gallery?.cellWidth ?? 0; height: gallery?.cellHeight ?? 0
        Component.onCompleted: {
            overview = gallery?.overview ?? null
            overview?.wantPreview(collectionId)
        }
        Component.onDestruction: if (overview) overview.releasePreview(collectionId)
        Rectangle {
            id: card
            objectName: "galleryCard"
            width: cell.gallery?.cardWidth ?? 0; height: cell.height - 14
            radius: 7
            color: Theme.textBackground
            clip: true
            Accessible.role: Accessible.Button
            Accessible.name: cell.name
            Accessible.selected: cell.selected
            Column {
                width: parent.width
                PreviewStrip { width: parent.width; height: 108; tiles: cell.tiles; symbol: cell.symbol }
                Column {
                    x: 10; width: parent.width - 20; topPadding: 10; bottomPadding: 10; spacing: 6
                    Row {
                        width: parent.width; spacing: 6
                        Text { width: parent.width - 20; text: cell.name; font: Theme.font(12.5, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                        MivoSymbol { name: "person.2"; size: 9; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Text { width: parent.width; text: cell.subtitle; font: Theme.font(10.5); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
                    Text { text: cell.saveCount; font: Theme.font(10); color: Theme.tertiaryLabel; textFormat: Text.PlainText }
                }
            }
            SelectionBorder { selected: cell.selected }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton) menu.popup()
                    else cell.overview?.select(cell.collectionId)
                }
            }
            Menu {
                id: menu
                MenuItem { text: "Open Collection"; onTriggered: cell.gallery?.openCollection(cell.collectionId) }
            }
        }
    }
}
