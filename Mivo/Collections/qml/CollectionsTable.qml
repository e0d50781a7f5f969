// The table: a header (Name, Type, Saves) over one row per visible collection with a small
// preview strip, the kind title and the save count; the selected row is filled.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Collections

Item {
    id: table
    required property CollectionsOverviewModel overview
    Item {
        id: header
        width: parent.width; height: 30
        Row {
            x: 16; width: parent.width - 32; spacing: 10
            anchors.verticalCenter: parent.verticalCenter
            Text { width: parent.width - 100 - 60 - 20; text: "Name"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
            Text { width: 100; text: "Type"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
            Text { width: 60; text: "Saves"; horizontalAlignment: Text.AlignRight; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
        }
        MivoHairline { edge: "bottom" }
    }
    ListView {
        id: list
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: table.overview
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Rectangle {
            id: row
            objectName: "tableRow"
            required property int index
            required property string collectionId
            required property string name
            required property string kindTitle
            required property string itemCountText
            required property string symbol
            required property bool selected
            required property var tiles
            // The model this row was made for; it asks for the row's previews and is told when
            // they are no longer shown.
            property CollectionsOverviewModel overview
            width: ListView.view.width; height: 36 + 14
            color: selected ? Theme.unemphasizedSelectedContentBackground : "transparent"
            Accessible.role: Accessible.Row
            Accessible.name: name
            Accessible.selected: selected
            Component.onCompleted: {
                overview = ListView.view.model as CollectionsOverviewModel
                overview?.wantPreview(collectionId)
            }
            Component.onDestruction: if (overview) overview.releasePreview(collectionId)
            Row {
                x: 16; width: parent.width - 32; spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                Item {
                    width: 40; height: 36
                    PreviewStrip { anchors.fill: parent; tiles: row.tiles; symbol: row.symbol }
                }
                Text { width: parent.width - 40 - 100 - 60 - 30; text: row.name; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
                Text { width: 100; text: row.kindTitle; font: Theme.font(10.5); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
                Text { width: 60; text: row.itemCountText; horizontalAlignment: Text.AlignRight; font: Theme.font(10.5); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
            }
            Rectangle {
                visible: row.index < (row.ListView.view?.count ?? 0) - 1
                x: 66; width: parent.width - 66; height: Theme.outlineWidth
                anchors.bottom: parent.bottom
                color: Theme.separator
            }
            MouseArea { anchors.fill: parent; onClicked: row.overview?.select(row.collectionId) }
        }
    }
}
