// The page of one library category, shown in a sheet: its resource items (Items) and the saves
// that mention them (Bookmarks), a search over the items, and a banner when a reload failed
// while items are shown. A row with a linked save opens that save over the page.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks
import Mivo.Library

Rectangle {
    id: page
    property alias categoryType: items.categoryType
    property alias categoryCount: items.categoryCount
    readonly property alias model: items
    property string page: "items"
    property string selectedBookmarkId: ""
    signal dismiss()
    implicitWidth: 720; implicitHeight: 620
    width: 720; height: 620
    color: Theme.textBackground

    CategoryItemsModel {
        id: items
        service: ResourceLibrary
        Component.onCompleted: load()
    }
    function openRow(index) {
        const id = items.openRow(index)
        if (id !== "") page.selectedBookmarkId = id
    }

    Column {
        anchors.fill: parent

        // Header.
        Item {
            width: parent.width; height: 13 + 28 + 13
            Row {
                x: 18; anchors.verticalCenter: parent.verticalCenter; spacing: 10
                MivoSymbol { name: Theme.categorySymbolName(page.categoryType); size: 15; color: Theme.secondaryLabel; width: 24; height: 24; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "title"; text: page.categoryType; font: Theme.font(22, Font.Bold); color: Theme.label; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
                BusyIndicator { visible: items.isLoading && items.itemCount === 0; running: visible; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "itemCount"; visible: items.itemCount > 0; text: Theme.countText(items.itemCount); font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
            }
            MivoSymbol {
                objectName: "closeButton"
                x: parent.width - 18 - 24; anchors.verticalCenter: parent.verticalCenter
                name: "xmark"; size: 11; width: 24; height: 24; color: Theme.tertiaryLabel
                Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Close category"
                MivoToolTip { text: "Close category"; active: closeArea.containsMouse }
                MouseArea { id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: page.dismiss() }
            }
            MivoHairline { edge: "bottom" }
        }

        // Page bar.
        Item {
            width: parent.width; height: 9 + 16 + 9
            Row {
                x: 18; height: parent.height; spacing: 22
                PageTab { height: parent.height; label: "Items"; selected: page.page === "items"; onClicked: page.page = "items" }
                PageTab { height: parent.height; label: "Bookmarks"; selected: page.page === "bookmarks"; onClicked: page.page = "bookmarks" }
            }
            MivoHairline { edge: "bottom" }
        }

        // Search bar.
        Item {
            visible: page.page === "items" && items.itemCount > 0
            width: parent.width; height: visible ? 10 + 28 + 10 : 0
            Rectangle {
                x: 16; anchors.verticalCenter: parent.verticalCenter
                width: 250; height: 28; radius: 6
                color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth
                Row {
                    anchors.fill: parent; anchors.leftMargin: 8; anchors.rightMargin: 8; spacing: 8
                    MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        objectName: "searchField"
                        width: 250 - 16 - 11 - 8 - 20; anchors.verticalCenter: parent.verticalCenter
                        background: null; font: Theme.font(13)
                        placeholderText: "Search " + page.categoryType.toLowerCase() + "\u2026"
                        text: items.searchText
                        onTextEdited: items.searchText = text
                    }
                    MivoSymbol {
                        visible: items.searchText !== ""
                        name: "xmark.circle.fill"; size: 12; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter
                        MouseArea { anchors.fill: parent; onClicked: items.searchText = "" }
                    }
                }
            }
            MivoHairline { edge: "bottom" }
        }

        // Stale banner.
        MivoStateRow {
            objectName: "staleBanner"
            visible: items.loadError !== "" && items.itemCount > 0
            width: parent.width
            title: "Some items may be out of date"; message: items.loadError; icon: "exclamationmark.triangle"; tone: StatusTone.Warning
            Button { text: "Retry"; flat: true; onClicked: items.load() }
        }

        Item {
            width: parent.width
            height: page.height - y
            CategoryItemsTable {
                visible: page.page === "items"
                anchors.fill: parent
                model: items
                onOpenRow: (index) => page.openRow(index)
            }
            Item {
                visible: page.page === "bookmarks"
                anchors.fill: parent
                ListView {
                    visible: items.isLoading && items.itemCount === 0
                    anchors.fill: parent
                    model: 8
                    interactive: false
                    delegate: Rectangle {
                        width: ListView.view.width - 32; x: 16; height: 44; color: "transparent"
                        Rectangle { y: 10; width: parent.width * 0.6; height: 11; radius: 3; color: Theme.unemphasizedSelectedTextBackground }
                        Rectangle { y: 26; width: parent.width * 0.3; height: 9; radius: 3; color: Theme.unemphasizedSelectedTextBackground }
                    }
                }
                MivoStateRow {
                    visible: items.loadError !== "" && items.itemCount === 0
                    anchors.centerIn: parent; width: parent.width
                    title: "Couldn\u2019t load this folder"; message: items.loadError; icon: "exclamationmark.triangle"; tone: StatusTone.Error
                    Button { text: "Try Again"; flat: true; onClicked: items.load() }
                }
                MivoStateRow {
                    visible: items.itemCount > 0 && items.linkedBookmarks.length === 0
                    anchors.centerIn: parent; width: parent.width
                    title: "No linked bookmarks"; message: "Bookmarks that mention items in this category\nwill appear here."; icon: "bookmark"; tone: StatusTone.Neutral
                }
                LinkedSaveList {
                    objectName: "linkedBookmarks"
                    anchors.fill: parent
                    clip: true
                    model: items.linkedBookmarks
                    delegate: LinkedSaveRow {}
                    onPicked: (id) => { page.selectedBookmarkId = id }
                }
            }
        }
    }

    // The selected save over the page.
    Popup {
        objectName: "bookmarkSheet"
        parent: page
        anchors.centerIn: parent
        modal: true; focus: true; padding: 0
        visible: page.selectedBookmarkId !== ""
        onClosed: page.selectedBookmarkId = ""
        background: Rectangle { radius: 10; color: Theme.textBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
        Column {
            width: 400; height: 520
            Item {
                width: 400; height: 16 + 16 + 16
                Text { x: 16; width: 400 - 60; anchors.verticalCenter: parent.verticalCenter; text: items.bookmarkTitle(page.selectedBookmarkId); font: Theme.font(13, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                MivoSymbol {
                    x: 400 - 16 - 16; anchors.verticalCenter: parent.verticalCenter
                    name: "xmark.circle.fill"; size: 16; color: Theme.tertiaryLabel
                    MouseArea { anchors.fill: parent; onClicked: page.selectedBookmarkId = "" }
                }
                MivoHairline { edge: "bottom" }
            }
            BookmarkDetailPage {
                id: detail
                width: 400; height: 520 - 48
                service: ResourceLibrary.detailSource
                bookmarkId: page.selectedBookmarkId
            }
        }
    }
}
