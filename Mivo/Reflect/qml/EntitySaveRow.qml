// One save of the entity sheet: thumbnail, title, summary, category and age; pressing it shows
// the save in the sheet.
import QtQuick
import Mivo.Design
import Mivo.Reflect

Rectangle {
    id: row
    required property string saveId
    required property string title
    required property string summary
    required property string category
    required property string age
    required property string mediaId
    required property url thumbnailURL
    required property string typeIcon
    required property bool separated
    objectName: "entitySaveRow"
    implicitHeight: Math.max(42, texts.implicitHeight) + 24
    color: hover.hovered ? Theme.quaternaryLabel : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: title
    HoverHandler { id: hover }
    BookmarkThumbnail {
        id: thumbnail
        x: 18; y: 12
        width: 56; height: 42
        thumbnailMediaObjectId: row.mediaId
        thumbnailURL: row.thumbnailURL
        typeIconName: row.typeIcon
        cornerRadius: 4
        iconSize: 14
        placeholderColor: Theme.unemphasizedSelectedTextBackground
        iconColor: Theme.tertiaryLabel
        outlineColor: Theme.separator
    }
    Column {
        id: texts
        anchors.left: thumbnail.right; anchors.leftMargin: 12
        anchors.right: chevron.left; anchors.rightMargin: 12
        y: 12
        spacing: 3
        Text { width: parent.width; text: row.title; font: Theme.font(13, Font.DemiBold); color: Theme.label; wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight; textFormat: Text.PlainText }
        Text { visible: row.summary !== ""; width: parent.width; text: row.summary; font: Theme.font(11); color: Theme.secondaryLabel; maximumLineCount: 1; elide: Text.ElideRight; textFormat: Text.PlainText }
        Row {
            spacing: 6
            Row {
                visible: row.category !== ""
                spacing: 3
                Rectangle { width: 5; height: 5; radius: 2.5; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "rowCategory"; text: row.category; font: Theme.font(9, Font.DemiBold, true); color: Theme.tertiaryLabel; textFormat: Text.PlainText }
            }
            Text { text: row.age; font: Theme.font(9, Font.Medium, true); color: Theme.tertiaryLabel }
        }
    }
    MivoSymbol { id: chevron; anchors.right: parent.right; anchors.rightMargin: 18; y: 18; name: "chevron.right"; size: 10; weight: Font.Bold; color: Theme.tertiaryLabel }
    Rectangle { visible: row.separated; x: 76; anchors.bottom: parent.bottom; width: parent.width - 76; height: Theme.outlineWidth; color: Theme.separator }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: Reflect.entity.openSave(row.saveId) }
}
