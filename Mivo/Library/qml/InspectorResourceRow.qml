// One resource of the library inspector's list: artwork, name (two lines at most) with its
// subtitle or save count, and a chevron. Pressing it shows the resource in the panel.
import QtQuick
import Mivo.Design
import Mivo.Library

Item {
    id: row
    required property var modelData
    required property int index
    readonly property InspectorRowList list: ListView.view as InspectorRowList
    readonly property CategoryItemsModel items: list?.items ?? null
    readonly property string symbol: items ? Theme.categorySymbolName(items.categoryType) : "tag"
    readonly property string line: row.modelData.subtitle !== "" ? row.modelData.subtitle
                                 : row.modelData.mentionCount >= 2 ? Theme.countText(row.modelData.mentionCount) + " saves" : ""
    width: ListView.view ? ListView.view.width : 0
    height: Math.max(texts.implicitHeight, artwork.height) + 16
    Accessible.role: Accessible.Button
    Accessible.name: row.modelData.name
    Accessible.description: "Shows details in this side panel"
    Row {
        x: 12; width: parent.width - 24; height: parent.height; spacing: 10
        Rectangle {
            id: artwork
            width: 36; height: row.items && row.items.tallArtwork ? 46 : 36; radius: 4; clip: true
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.unemphasizedSelectedTextBackground
            MivoSymbol { anchors.centerIn: parent; name: row.symbol; size: 13; color: Theme.tertiaryLabel }
            MivoAsyncImage { objectName: "artwork"; anchors.fill: parent; url: row.modelData.imageUrl; radius: 4; placeholder: null }
        }
        Column {
            id: texts
            width: parent.width - 36 - 10 - 10 - 9; anchors.verticalCenter: parent.verticalCenter; spacing: 2
            Text { width: parent.width; text: row.modelData.name; font: Theme.font(13, Font.Medium); color: Theme.label; maximumLineCount: 2; wrapMode: Text.WordWrap; elide: Text.ElideRight; textFormat: Text.PlainText }
            Text { visible: row.line !== ""; width: parent.width; text: row.line; font: Theme.font(11); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
        }
        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "chevron.right"; size: 9; color: Theme.tertiaryLabel }
    }
    Rectangle { visible: row.items !== null && row.index < row.items.rows.length - 1; x: 58; width: parent.width - 58; height: Theme.outlineWidth; anchors.bottom: parent.bottom; color: Theme.separator }
    MouseArea { anchors.fill: parent; onClicked: row.list?.picked(row.items.resourceAt(row.index)) }
}
