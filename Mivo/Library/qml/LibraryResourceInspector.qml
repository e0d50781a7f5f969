// The library's inspector: the resources of one category with a search, or one resource in
// detail: the page of the save it came from when that save is loaded, else a card built from
// the resource itself. `selectResource` asks the host to pick a resource (undefined: the list).
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks
import Mivo.MainWindow
import Mivo.Library

Rectangle {
    id: inspector
    property alias categoryType: items.categoryType
    property var resource: undefined
    readonly property bool detailMode: resource !== undefined && resource !== null
    readonly property var detail: detailMode ? items.resourceDetail(resource) : ({})
    readonly property alias model: items
    signal selectResource(var resource)
    color: Theme.textBackground

    CategoryItemsModel {
        id: items
        service: ResourceLibrary
        trimsSearch: true
        categoryCount: ResourceLibrary.categoryCount(categoryType)
        onCategoryTypeChanged: { searchText = ""; load() }
        Component.onCompleted: load()
    }

    Column {
        anchors.fill: parent

        // Header.
        Item {
            width: parent.width; height: 10 + 32 + 10
            Row {
                x: 12; anchors.verticalCenter: parent.verticalCenter; spacing: 10
                MivoSymbol {
                    objectName: "backButton"
                    width: 24; height: 24; anchors.verticalCenter: parent.verticalCenter
                    name: inspector.detailMode ? "chevron.left" : Theme.categorySymbolName(inspector.categoryType)
                    size: inspector.detailMode ? 11 : 13; color: Theme.secondaryLabel
                    Accessible.ignored: !inspector.detailMode; Accessible.role: Accessible.Button
                    Accessible.name: "Back to " + inspector.categoryType
                    MouseArea { anchors.fill: parent; enabled: inspector.detailMode; onClicked: inspector.selectResource(undefined) }
                }
                Column {
                    spacing: 1; anchors.verticalCenter: parent.verticalCenter
                    Text { width: inspector.width - 12 - 24 - 10 - 24 - 30; text: inspector.detailMode ? inspector.detail.name : inspector.categoryType; font: Theme.font(13, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                    Text { objectName: "subtitle"; text: inspector.detailMode ? inspector.categoryType : items.itemCount + " saved"; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
            }
            Item {
                visible: !inspector.detailMode
                anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24
                BusyIndicator { anchors.fill: parent; visible: items.isLoading; running: visible }
                MivoSymbol {
                    visible: !items.isLoading; anchors.centerIn: parent; name: "arrow.clockwise"; size: 11; color: Theme.secondaryLabel
                    Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Refresh " + inspector.categoryType
                }
                MouseArea { anchors.fill: parent; onClicked: items.load() }
            }
            MivoHairline { edge: "bottom" }
        }

        Loader {
            width: parent.width
            height: inspector.height - y
            sourceComponent: !inspector.detailMode ? listMode
                           : inspector.detail.sourceBookmarkId !== "" ? sourcePage : card
        }
    }

    Component {
        id: listMode
        Item {
            MivoStateRow {
                visible: items.loadError !== "" && items.itemCount === 0
                anchors.centerIn: parent; width: parent.width
                title: "Couldn\u2019t load " + inspector.categoryType.toLowerCase(); message: items.loadError
                icon: "exclamationmark.triangle"; tone: 4
                Button { text: "Try Again"; flat: true; onClicked: items.load() }
            }
            MivoStateRow {
                visible: !items.isLoading && items.loadError === "" && items.itemCount === 0
                anchors.centerIn: parent; width: parent.width
                title: "Nothing saved yet"; message: "Resources extracted from your saves will appear here."
                icon: Theme.categorySymbolName(inspector.categoryType); tone: 0
            }
            Column {
                visible: items.itemCount > 0
                anchors.fill: parent
                Item {
                    width: parent.width; height: 10 + 30 + 10
                    Rectangle {
                        x: 10; y: 10; width: parent.width - 20; height: 30; radius: 6
                        color: Theme.controlBackground; border.color: Theme.separator; border.width: 0.5
                        Row {
                            anchors.fill: parent; anchors.leftMargin: 9; anchors.rightMargin: 9; spacing: 7
                            MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                            TextField {
                                objectName: "inspectorSearch"
                                width: parent.width - 11 - 12 - 14 - 18; anchors.verticalCenter: parent.verticalCenter
                                background: null; font: Theme.font(13)
                                placeholderText: "Search " + inspector.categoryType.toLowerCase() + "\u2026"
                                text: items.searchText
                                onTextEdited: items.searchText = text
                            }
                            MivoSymbol {
                                visible: items.searchText !== ""; anchors.verticalCenter: parent.verticalCenter
                                name: "xmark.circle.fill"; size: 12; color: Theme.tertiaryLabel
                                Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Clear search"
                                MouseArea { anchors.fill: parent; onClicked: items.searchText = "" }
                            }
                        }
                    }
                    MivoHairline { edge: "bottom" }
                }
                Text {
                    visible: items.loadError !== ""
                    x: 12; width: parent.width - 24; height: visible ? implicitHeight + 14 : 0
                    verticalAlignment: Text.AlignVCenter
                    text: items.loadError; font: Theme.font(11); color: Theme.tertiaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText
                }
                Item {
                    width: parent.width; height: parent.height - y
                    MivoStateRow {
                        visible: items.rows.length === 0
                        anchors.centerIn: parent; width: parent.width
                        title: "No Results for \u201C" + items.searchText + "\u201D"; message: "Check the spelling or try a new search."; icon: "magnifyingglass"; tone: 0
                    }
                    ListView {
                        objectName: "inspectorRows"
                        anchors.fill: parent
                        clip: true
                        model: items.rows
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: Item {
                            id: row
                            required property var modelData
                            required property int index
                            width: ListView.view.width
                            height: (items.tallArtwork ? 46 : 36) + 16
                            Accessible.role: Accessible.Button
                            Accessible.name: row.modelData.name
                            Accessible.description: "Shows details in this side panel"
                            Row {
                                x: 12; width: parent.width - 24; height: parent.height; spacing: 10
                                Rectangle {
                                    width: 36; height: items.tallArtwork ? 46 : 36; radius: 4; clip: true
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: Theme.unemphasizedSelectedTextBackground
                                    MivoSymbol { anchors.centerIn: parent; name: Theme.categorySymbolName(inspector.categoryType); size: 13; color: Theme.tertiaryLabel }
                                    Image { anchors.fill: parent; source: row.modelData.imageUrl; fillMode: Image.PreserveAspectCrop; asynchronous: true; visible: status === Image.Ready }
                                }
                                Column {
                                    width: parent.width - 36 - 10 - 10 - 9; anchors.verticalCenter: parent.verticalCenter; spacing: 2
                                    Text { width: parent.width; text: row.modelData.name; font: Theme.font(13, Font.Medium); color: Theme.label; maximumLineCount: 2; wrapMode: Text.WordWrap; elide: Text.ElideRight; textFormat: Text.PlainText }
                                    Text {
                                        readonly property string line: row.modelData.subtitle !== "" ? row.modelData.subtitle : row.modelData.mentionCount >= 2 ? row.modelData.mentionCount + " saves" : ""
                                        visible: line !== ""; width: parent.width; text: line
                                        font: Theme.font(11); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText
                                    }
                                }
                                MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "chevron.right"; size: 9; color: Theme.tertiaryLabel }
                            }
                            Rectangle { visible: row.index < items.rows.length - 1; x: 58; width: parent.width - 58; height: 0.5; anchors.bottom: parent.bottom; color: Theme.separator }
                            MouseArea { anchors.fill: parent; onClicked: inspector.selectResource(items.resourceAt(row.index)) }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: sourcePage
        BookmarkDetailPage {
            service: MainWindow.bookmarkDetailSource
            bookmarkId: inspector.detail.sourceBookmarkId
        }
    }

    Component {
        id: card
        ScrollView {
            contentWidth: availableWidth
            Column {
                objectName: "resourceCard"
                x: 16; y: 16; width: inspector.width - 32; spacing: 16
                Rectangle {
                    width: parent.width; height: 168; radius: 7; clip: true
                    color: Theme.unemphasizedSelectedTextBackground
                    MivoSymbol { anchors.centerIn: parent; name: Theme.categorySymbolName(inspector.categoryType); size: 13; color: Theme.tertiaryLabel }
                    Image { anchors.fill: parent; source: inspector.resource.imageUrl || ""; fillMode: Image.PreserveAspectCrop; asynchronous: true; visible: status === Image.Ready }
                }
                Column {
                    width: parent.width; spacing: 6
                    TextEdit { width: parent.width; readOnly: true; selectByMouse: true; text: inspector.detail.name; font: Theme.font(17, Font.DemiBold); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                    Text { visible: inspector.detail.hasSubtitle; width: parent.width; text: inspector.detail.subtitle; font: Theme.font(13); color: Theme.secondaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                    Row {
                        spacing: 4
                        MivoSymbol { name: Theme.categorySymbolName(inspector.categoryType); size: 11; color: Theme.tertiaryLabel }
                        Text { text: inspector.categoryType; font: Theme.font(11); color: Theme.tertiaryLabel; textFormat: Text.PlainText }
                    }
                }
                Column {
                    width: parent.width; spacing: 9; topPadding: 12
                    MivoHairline { edge: "top" }
                    Repeater {
                        model: [["Type", inspector.categoryType], ["Linked saves", inspector.detail.linked], ["Added", inspector.detail.added]]
                        Row {
                            required property var modelData
                            spacing: 8
                            Text { width: 76; text: modelData[0]; font: Theme.font(11); color: Theme.tertiaryLabel }
                            Text { width: inspector.width - 32 - 84; text: modelData[1]; font: Theme.font(11); color: Theme.secondaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                        }
                    }
                }
                Column {
                    visible: inspector.detail.ingredients.length > 0
                    width: parent.width; spacing: 7; topPadding: 8
                    MivoHairline { edge: "top" }
                    Text { text: "INGREDIENTS"; font: Theme.font(11, Font.DemiBold); color: Theme.tertiaryLabel }
                    Repeater {
                        model: inspector.detail.ingredients
                        TextEdit { required property string modelData; width: inspector.width - 32; readOnly: true; selectByMouse: true; text: "\u2022 " + modelData; font: Theme.font(13); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                    }
                }
                Column {
                    visible: inspector.detail.instructions.length > 0
                    width: parent.width; spacing: 10; topPadding: 8
                    MivoHairline { edge: "top" }
                    Text { text: "METHOD"; font: Theme.font(11, Font.DemiBold); color: Theme.tertiaryLabel }
                    Repeater {
                        model: inspector.detail.instructions
                        Row {
                            required property string modelData
                            required property int index
                            spacing: 9
                            Text { width: 18; horizontalAlignment: Text.AlignRight; text: String(index + 1); font: Theme.font(11, Font.DemiBold); color: Theme.tertiaryLabel }
                            TextEdit { width: inspector.width - 32 - 27; readOnly: true; selectByMouse: true; text: modelData; font: Theme.font(13); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                        }
                    }
                }
                Button {
                    objectName: "openSourceButton"
                    visible: inspector.detail.sourceURL !== ""
                    text: "Open Source"; highlighted: true
                    onClicked: items.openSource(inspector.resource)
                }
            }
        }
    }
}
