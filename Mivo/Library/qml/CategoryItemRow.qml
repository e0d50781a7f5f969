// One item of a category's table: number, artwork, name with its subtitle or mention count,
// linked saves, and the Open cell (music services for music types). The name opens the item's
// save, else its search; the context menu shows the save or searches the web.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Library

Item {
    id: row
    required property var modelData
    required property int index
    readonly property CategoryItemList list: ListView.view as CategoryItemList
    readonly property CategoryItemsModel items: list?.items ?? null
    readonly property bool tall: items !== null && items.tallArtwork
    readonly property bool music: items !== null && items.isMusic
    width: ListView.view ? ListView.view.width : 0
    height: (tall ? 38 : 28) + 16
    Accessible.role: Accessible.Row
    Accessible.name: row.modelData.name
    Accessible.description: row.modelData.subtitle !== "" ? row.modelData.subtitle
                          : row.modelData.mentionCount + (row.modelData.mentionCount === 1 ? " mention" : " mentions")

    Row {
        x: 16; width: parent.width - 32; height: parent.height; spacing: 12
        Text { width: 22; horizontalAlignment: Text.AlignRight; anchors.verticalCenter: parent.verticalCenter; text: String(row.modelData.number); font: Theme.font(10, Font.Bold, true); color: Theme.tertiaryLabel }
        Rectangle {
            width: 28; height: row.tall ? 38 : 28; radius: 4; clip: true
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(Theme.secondaryLabel.r, Theme.secondaryLabel.g, Theme.secondaryLabel.b, 0.13)
            Text { anchors.centerIn: parent; text: row.items ? row.items.emoji : ""; font: Theme.font(13) }
            MivoAsyncImage { objectName: "artwork"; anchors.fill: parent; url: row.modelData.imageUrl; radius: 4; placeholder: null }
        }
        Item {
            width: parent.width - 22 - 28 - 70 - 34 - 48; height: parent.height
            Column {
                anchors.verticalCenter: parent.verticalCenter; width: parent.width; spacing: 2
                Text { width: parent.width; text: row.modelData.name; font: Theme.font(13, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                Text { visible: text !== ""; width: parent.width; text: row.modelData.detail; font: Theme.font(11); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton) contextMenu.popup()
                    else row.list.openRow(row.index)
                }
            }
            Menu {
                id: contextMenu
                MenuItem {
                    text: row.modelData.linkedBookmarkId !== "" ? "Show Bookmark" : "Search on the Web"
                    onTriggered: {
                        if (row.modelData.linkedBookmarkId !== "") row.list.openRow(row.index)
                        else row.items.searchWeb(row.index)
                    }
                }
            }
        }
        Text { width: 70; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.linked; font: Theme.font(10); color: Theme.tertiaryLabel }
        Item {
            width: 34; height: parent.height
            MivoSymbol {
                anchors.centerIn: parent
                name: row.music ? "arrow.up.right.circle" : "chevron.right"
                size: row.music ? 13 : 9
                color: row.music ? Theme.secondaryLabel : Theme.tertiaryLabel
                opacity: row.music ? 0.75 : 0.35
            }
            MouseArea { anchors.fill: parent; enabled: row.music; onClicked: musicMenu.popup() }
            Menu {
                id: musicMenu
                MenuItem {
                    visible: row.items !== null && row.items.musicServices.length > 0
                    text: row.items && row.items.musicServices.length > 0 ? row.items.musicServices[0] : ""
                    onTriggered: row.items.openMusicService(row.index, 0)
                }
                MenuItem {
                    visible: row.items !== null && row.items.musicServices.length > 1
                    text: row.items && row.items.musicServices.length > 1 ? row.items.musicServices[1] : ""
                    onTriggered: row.items.openMusicService(row.index, 1)
                }
            }
        }
    }
    Rectangle {
        visible: row.items !== null && row.index < row.items.rows.length - 1
        x: 56; width: parent.width - 56; height: Theme.outlineWidth; anchors.bottom: parent.bottom; color: Theme.separator
    }
}
