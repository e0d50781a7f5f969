// The resource table of the Library page: column header, rows, and a footer with the number of
// items and the button that opens the chosen folder.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Library

Item {
    id: table
    property LibraryPageModel model

    Column {
        anchors.fill: parent
        Item {
            width: parent.width; height: 31
            Row {
                x: 24; width: parent.width - 48; height: parent.height; spacing: 12
                Text { width: parent.width - 108 - 180 - 86 - 36; anchors.verticalCenter: parent.verticalCenter; text: "Name"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: 108; anchors.verticalCenter: parent.verticalCenter; text: "Type"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                Text { width: 180; anchors.verticalCenter: parent.verticalCenter; text: "Details"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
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
                tone: 0
            }
            ListView {
                objectName: "resourceRows"
                anchors.fill: parent
                clip: true
                model: table.model.rows
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    width: ListView.view.width; height: 42
                    Accessible.role: Accessible.Button
                    Accessible.name: row.modelData.name
                    Accessible.description: "Shows details in the inspector"
                    Row {
                        x: 24; width: parent.width - 48; height: parent.height; spacing: 12
                        Row {
                            width: parent.width - 108 - 180 - 86 - 36; anchors.verticalCenter: parent.verticalCenter; spacing: 9
                            Rectangle {
                                width: 30; height: 30; radius: 5; clip: true
                                color: Theme.unemphasizedSelectedTextBackground
                                MivoSymbol { anchors.centerIn: parent; name: row.modelData.typeSymbol; size: 11; color: Theme.tertiaryLabel }
                                Image { anchors.fill: parent; source: row.modelData.imageUrl; fillMode: Image.PreserveAspectCrop; asynchronous: true; visible: status === Image.Ready }
                            }
                            Text { width: parent.width - 39; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.name; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                        }
                        Row {
                            width: 108; anchors.verticalCenter: parent.verticalCenter; spacing: 4
                            MivoSymbol { name: row.modelData.typeSymbol; size: 10; color: Theme.secondaryLabel }
                            Text { width: 90; text: row.modelData.type; font: Theme.font(10); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
                        }
                        Text { width: 180; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.details; font: Theme.font(10); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
                        Text { width: 86; anchors.verticalCenter: parent.verticalCenter; text: row.modelData.added; font: Theme.font(10); color: Theme.tertiaryLabel }
                    }
                    Rectangle { visible: row.index < table.model.rows.length - 1; x: 24; width: parent.width - 24; height: 0.5; anchors.bottom: parent.bottom; color: Theme.separator }
                    MouseArea { anchors.fill: parent; onClicked: table.model.openRow(row.index) }
                }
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
                MouseArea { anchors.fill: parent; onClicked: table.model.openSelectedFolder() }
            }
        }
    }
}
