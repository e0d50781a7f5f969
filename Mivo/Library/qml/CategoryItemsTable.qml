// The Items page of a category: loading and error states, the table of items (number,
// artwork, name, linked saves, open) and the empty states.
import QtQuick
import QtQuick.Controls
import QtQml.Models
import Mivo.Design
import Mivo.Library

Item {
    id: table
    property CategoryItemsModel model
    signal openRow(int index)
    readonly property bool loading: table.model.isLoading && table.model.itemCount === 0
    readonly property bool failed: table.model.loadError !== "" && table.model.itemCount === 0

    ListView {
        visible: table.loading
        anchors.fill: parent
        model: 10
        interactive: false
        delegate: Rectangle { width: ListView.view.width - 32; x: 16; height: 44; color: "transparent"
            Rectangle { y: 8; width: 28; height: 28; radius: 4; color: Theme.unemphasizedSelectedTextBackground }
            Rectangle { x: 40; y: 16; width: parent.width * 0.5; height: 11; radius: 3; color: Theme.unemphasizedSelectedTextBackground }
        }
    }
    MivoStateRow {
        objectName: "errorState"
        visible: table.failed
        anchors.centerIn: parent; width: parent.width
        title: "Couldn\u2019t load this folder"; message: table.model.loadError; icon: "exclamationmark.triangle"; tone: 4
        Button { text: "Try Again"; flat: true; onClicked: table.model.load() }
    }
    MivoStateRow {
        objectName: "emptyState"
        visible: !table.loading && !table.failed && table.model.rows.length === 0
        anchors.centerIn: parent; width: parent.width
        title: table.model.searchText === "" ? "Nothing saved yet" : "No results"
        message: table.model.searchText === "" ? "Items you mention in bookmarks \u2014 movies, books, songs \u2014\nwill be collected here automatically." : ""
        icon: Theme.categorySymbolName(table.model.categoryType); tone: 0
    }

    Column {
        visible: !table.loading && !table.failed && table.model.rows.length > 0
        anchors.fill: parent
        Item {
            width: parent.width; height: 30
            Row {
                x: 16; width: parent.width - 32; height: parent.height; spacing: 12
                Text { width: 22; horizontalAlignment: Text.AlignRight; anchors.verticalCenter: parent.verticalCenter; text: "#"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: parent.width - 22 - 70 - 34 - 36; anchors.verticalCenter: parent.verticalCenter; text: "Name"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: 70; anchors.verticalCenter: parent.verticalCenter; text: "Linked"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: 34; horizontalAlignment: Text.AlignHCenter; anchors.verticalCenter: parent.verticalCenter; text: "Open"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
            }
            MivoHairline { edge: "bottom" }
        }
        ListView {
            objectName: "itemRows"
            width: parent.width; height: parent.height - 30
            clip: true
            topMargin: 4; bottomMargin: 4
            model: table.model.rows
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: (table.model.tallArtwork ? 38 : 28) + 16
                Accessible.role: Accessible.Row
                Accessible.name: row.modelData.name
                Row {
                    x: 16; width: parent.width - 32; height: parent.height; spacing: 12
                    Text { width: 22; horizontalAlignment: Text.AlignRight; anchors.verticalCenter: parent.verticalCenter; text: String(row.modelData.number); font: Theme.font(10, Font.Bold, true); color: Theme.tertiaryLabel }
                    Rectangle {
                        width: 28; height: table.model.tallArtwork ? 38 : 28; radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: Qt.rgba(Theme.secondaryLabel.r, Theme.secondaryLabel.g, Theme.secondaryLabel.b, 0.13)
                        Text { anchors.centerIn: parent; text: table.model.emoji; font: Theme.font(13) }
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
                                else table.openRow(row.index)
                            }
                        }
                        Menu {
                            id: contextMenu
                            MenuItem {
                                text: row.modelData.linkedBookmarkId !== "" ? "Show Bookmark" : "Search on the Web"
                                onTriggered: row.modelData.linkedBookmarkId !== "" ? table.openRow(row.index) : table.model.searchWeb(row.index)
                            }
                        }
                    }
                    Text { width: 70; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.linked; font: Theme.font(10); color: Theme.tertiaryLabel }
                    Item {
                        width: 34; height: parent.height
                        MivoSymbol {
                            anchors.centerIn: parent
                            name: table.model.isMusic ? "arrow.up.right.circle" : "chevron.right"
                            size: table.model.isMusic ? 13 : 9
                            color: table.model.isMusic ? Theme.secondaryLabel : Theme.tertiaryLabel
                            opacity: table.model.isMusic ? 0.75 : 0.35
                        }
                        MouseArea { anchors.fill: parent; enabled: table.model.isMusic; onClicked: musicMenu.popup() }
                        Menu {
                            id: musicMenu
                            Instantiator {
                                model: table.model.musicServices
                                delegate: MenuItem {
                                    required property string modelData
                                    required property int index
                                    text: modelData
                                    onTriggered: table.model.openMusicService(row.index, index)
                                }
                                onObjectAdded: (index, object) => musicMenu.insertItem(index, object)
                                onObjectRemoved: (index, object) => musicMenu.removeItem(object)
                            }
                        }
                    }
                }
                Rectangle {
                    visible: row.index < table.model.rows.length - 1
                    x: 56; width: parent.width - 56; height: 0.5; anchors.bottom: parent.bottom; color: Theme.separator
                }
            }
        }
    }
}
