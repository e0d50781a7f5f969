// The Library page: the resources found in the saves, one chip per type with its count, a
// search, and the resource table; a row opens its resource in the window's inspector and the
// footer button the whole folder.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Data
import Mivo.Library

Rectangle {
    id: library
    color: Theme.textBackground
    readonly property alias model: libraryModel

    LibraryPageModel {
        id: libraryModel
        service: ResourceLibrary
        onSelectCategory: (type) => WindowNavigation.inspectLibraryCategory(type)
        onSelectResource: (type, resource) => WindowNavigation.inspectLibraryResource(type, resource)
    }

    Column {
        anchors.fill: parent

        // Header.
        Item {
            width: parent.width; height: 22 + 28 + 14
            Text { x: 24; y: 22; text: "Library"; font: Theme.font(26, Font.Bold); color: Theme.label }
            Row {
                anchors.right: parent.right; anchors.rightMargin: 24; y: 22; spacing: 14
                Rectangle {
                    width: 210; height: 28; radius: 6
                    color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth
                    Row {
                        anchors.fill: parent; anchors.leftMargin: 8; anchors.rightMargin: 8; spacing: 6
                        MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                        TextField {
                            objectName: "searchField"
                            width: 210 - 16 - 11 - 12 - 16; anchors.verticalCenter: parent.verticalCenter
                            background: null; font: Theme.font(13)
                            placeholderText: "Search library"
                            text: libraryModel.searchText
                            onTextEdited: libraryModel.searchText = text
                        }
                        MivoSymbol {
                            visible: libraryModel.searchText !== ""
                            name: "xmark.circle.fill"; size: 12; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Clear search"
                            MouseArea { anchors.fill: parent; onClicked: libraryModel.searchText = "" }
                        }
                    }
                }
                Item {
                    width: 28; height: 28
                    MivoSymbol {
                        objectName: "refreshButton"
                        visible: !libraryModel.isLoading && !libraryModel.isRefreshing
                        anchors.centerIn: parent; name: "arrow.clockwise"; size: 11; color: Theme.secondaryLabel
                        Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Refresh Library"
                        MivoToolTip { text: "Refresh Library"; active: refreshArea.containsMouse }
                        MouseArea { id: refreshArea; anchors.fill: parent; anchors.margins: -8; hoverEnabled: true; onClicked: libraryModel.refresh() }
                    }
                    BusyIndicator {
                        visible: libraryModel.isLoading || libraryModel.isRefreshing; running: visible
                        anchors.fill: parent
                        Accessible.name: "Refreshing Library"
                    }
                }
            }
        }

        // Type chips.
        Item {
            width: parent.width; height: 34
            LibraryChipList {
                objectName: "chips"
                x: 24; width: parent.width - 48; height: parent.height
                clip: true
                page: libraryModel
                model: libraryModel.chips
                delegate: LibraryChip {}
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
        }

        MivoStateRow {
            objectName: "refreshBanner"
            visible: libraryModel.errorMessage !== "" && libraryModel.content === "table"
            width: parent.width
            title: "Library could not fully refresh"; message: libraryModel.errorMessage; icon: "exclamationmark.triangle"; tone: StatusTone.Warning
            Button { text: "Retry"; flat: true; onClicked: libraryModel.refresh() }
        }

        Item {
            width: parent.width
            height: library.height - y
            LibraryResourceTable {
                visible: libraryModel.content === "table"
                anchors.fill: parent
                model: libraryModel
            }
            Column {
                visible: libraryModel.content === "loading"
                width: parent.width
                Accessible.name: "Loading Library"
                Repeater {
                    model: 10
                    Item {
                        width: parent.width; height: 42
                        Row {
                            x: 24; anchors.verticalCenter: parent.verticalCenter; spacing: 12
                            Rectangle { width: 30; height: 30; radius: 5; color: Theme.unemphasizedSelectedTextBackground }
                            Rectangle { width: 240; height: 11; radius: 3; color: Theme.unemphasizedSelectedTextBackground; anchors.verticalCenter: parent.verticalCenter }
                            Rectangle { width: 108; height: 10; radius: 3; color: Theme.unemphasizedSelectedTextBackground; anchors.verticalCenter: parent.verticalCenter }
                            Rectangle { width: 180; height: 10; radius: 3; color: Theme.unemphasizedSelectedTextBackground; anchors.verticalCenter: parent.verticalCenter }
                            Rectangle { width: 86; height: 10; radius: 3; color: Theme.unemphasizedSelectedTextBackground; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
            MivoStateRow {
                objectName: "emptyLibrary"
                visible: libraryModel.content === "empty"
                anchors.centerIn: parent; width: parent.width
                title: libraryModel.emptyTitle
                message: libraryModel.emptyMessage
                icon: libraryModel.emptySymbol; tone: libraryModel.emptyIsFailure ? StatusTone.Warning : StatusTone.Neutral
                Button { visible: libraryModel.emptyIsFailure; text: "Try Again"; flat: true; onClicked: libraryModel.refresh() }
            }
        }
    }
}
