// The Items page of a category: loading and error states, the table of items (number,
// artwork, name, linked saves, open) and the empty states.
import QtQuick
import QtQuick.Controls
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
        title: "Couldn\u2019t load this folder"; message: table.model.loadError; icon: "exclamationmark.triangle"; tone: StatusTone.Error
        Button { text: "Try Again"; flat: true; onClicked: table.model.load() }
    }
    MivoStateRow {
        objectName: "emptyState"
        visible: !table.loading && !table.failed && table.model.rows.length === 0
        anchors.centerIn: parent; width: parent.width
        title: table.model.searchText === "" ? "Nothing saved yet" : "No results"
        message: table.model.searchText === "" ? "Items you mention in bookmarks \u2014 movies, books, songs \u2014\nwill be collected here automatically." : ""
        icon: Theme.categorySymbolName(table.model.categoryType); tone: StatusTone.Neutral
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
        CategoryItemList {
            objectName: "itemRows"
            width: parent.width; height: parent.height - 30
            clip: true
            topMargin: 4; bottomMargin: 4
            items: table.model
            model: table.model.rows
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: CategoryItemRow {}
            onOpenRow: (index) => table.openRow(index)
        }
    }
}
