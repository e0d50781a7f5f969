// The resource table of the Library page: column header, rows, and a footer with the number of
// items and the button that opens the chosen folder.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Library

Item {
    id: table
    property LibraryPageModel model
    readonly property real detailsWidth: Math.max(0, Math.min(180, width - 48 - 36 - 108 - 86 - 160))

    Column {
        anchors.fill: parent
        Item {
            width: parent.width; height: 31
            Row {
                x: 24; width: parent.width - 48; height: parent.height; spacing: 12
                Text { width: parent.width - 108 - table.detailsWidth - 86 - 36; anchors.verticalCenter: parent.verticalCenter; text: "Name"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: 108; anchors.verticalCenter: parent.verticalCenter; text: "Type"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: table.detailsWidth; visible: width > 0; anchors.verticalCenter: parent.verticalCenter; text: "Details"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: 86; anchors.verticalCenter: parent.verticalCenter; text: "Added"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
            }
            MivoHairline { edge: "bottom" }
        }
        Item {
            width: parent.width; height: table.height - 31 - 34
            MivoStateRow {
                visible: table.model.rows.length === 0
                anchors.centerIn: parent; width: parent.width
                title: table.model.searchText !== "" ? "No Results for \u201C" + table.model.searchText + "\u201D" : "No items in this view"
                message: table.model.searchText !== "" ? "Check the spelling or try a new search." : "Choose another type or refresh the Library."
                icon: table.model.searchText !== "" ? "magnifyingglass" : (table.model.selectedType !== "" ? Theme.categorySymbolName(table.model.selectedType) : "tray")
                tone: StatusTone.Neutral
            }
            ResourceRowList {
                objectName: "resourceRows"
                anchors.fill: parent
                clip: true
                page: table.model
                model: table.model.rows
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: LibraryResourceRow {}
            }
        }
        Item {
            width: parent.width; height: 34
            MivoHairline { edge: "top" }
            Text { objectName: "footerText"; x: 24; anchors.verticalCenter: parent.verticalCenter; text: table.model.footerText; font: Theme.font(11); color: Theme.tertiaryLabel }
            Row {
                visible: table.model.openFolderTitle !== ""
                anchors.right: parent.right; anchors.rightMargin: 24; anchors.verticalCenter: parent.verticalCenter; spacing: 4
                Text { text: table.model.openFolderTitle; font: Theme.font(11); color: Theme.secondaryLabel }
                MivoSymbol { name: "sidebar.trailing"; size: 11; color: Theme.secondaryLabel }
            }
            MouseArea {
                objectName: "openFolderButton"
                visible: table.model.openFolderTitle !== ""
                anchors.right: parent.right; anchors.rightMargin: 24
                width: 140; height: parent.height
                onClicked: table.model.openSelectedFolder()
            }
        }
    }
}
