// One save of today's connection: thumbnail, title and subtitle; pressing it opens the save.
import QtQuick
import Mivo.Design
import Mivo.Reflect

Rectangle {
    id: tile
    required property string saveId
    required property string title
    required property string subtitle
    required property string mediaId
    required property url thumbnailURL
    required property string typeIcon
    objectName: "connectionTile"
    width: Math.min(320, row.implicitWidth + 24)
    height: 34 + 16
    radius: 6
    color: Theme.unemphasizedSelectedTextBackground
    Accessible.role: Accessible.Button
    Accessible.name: title
    Row {
        id: row
        x: 12; anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        BookmarkThumbnail {
            width: 34; height: 34
            thumbnailMediaObjectId: tile.mediaId
            thumbnailURL: tile.thumbnailURL
            typeIconName: tile.typeIcon
            cornerRadius: 6
            iconSize: 15
            placeholderColor: Theme.unemphasizedSelectedTextBackground
            iconColor: Theme.tertiaryLabel
            outlineColor: Theme.separator
        }
        Column {
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 220)
            Text { width: Math.min(implicitWidth, 220); text: tile.title; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
            Text { width: Math.min(implicitWidth, 220); text: tile.subtitle; font: Theme.font(10, Font.Normal, true); color: Theme.tertiaryLabel; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
        }
        MivoSymbol { name: "chevron.right"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: Reflect.openBookmark(tile.saveId) }
}
