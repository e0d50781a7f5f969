// The library's inspector: the resources of one category with a search, or one resource in
// detail: the page of the save it came from when that save is loaded, else a card built from
// the resource itself. The category and the resource are the window's (WindowNavigation); a pick
// and the back button change them there.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Data
import Mivo.Bookmarks
import Mivo.Library

Rectangle {
    id: inspector
    property alias categoryType: itemsModel.categoryType
    readonly property var resource: WindowNavigation.libraryInspectorResource
    readonly property bool detailMode: resource !== undefined && resource !== null
    readonly property var detail: detailMode ? itemsModel.resourceDetail(resource) : noDetail
    readonly property var noDetail: ({ sourceBookmarkId: "", name: "", subtitle: "", hasSubtitle: false, linked: "",
                                       added: "", ingredients: [], instructions: [], sourceURL: "" })
    readonly property alias model: itemsModel
    color: Theme.textBackground

    CategoryItemsModel {
        id: itemsModel
        service: ResourceLibrary
        trimsSearch: true
        categoryType: WindowNavigation.libraryInspectorCategory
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
                    MouseArea { anchors.fill: parent; enabled: inspector.detailMode; onClicked: WindowNavigation.inspectLibraryCategory(inspector.categoryType) }
                }
                Column {
                    spacing: 1; anchors.verticalCenter: parent.verticalCenter
                    Text { width: inspector.width - 12 - 24 - 10 - 24 - 30; text: inspector.detailMode ? inspector.detail.name : inspector.categoryType; font: Theme.font(13, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                    Text { objectName: "subtitle"; text: inspector.detailMode ? inspector.categoryType : Theme.countText(itemsModel.itemCount) + " saved"; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
            }
            Item {
                visible: !inspector.detailMode
                anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24
                BusyIndicator { anchors.fill: parent; visible: itemsModel.isLoading; running: visible }
                MivoSymbol {
                    visible: !itemsModel.isLoading; anchors.centerIn: parent; name: "arrow.clockwise"; size: 11; color: Theme.secondaryLabel
                    Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Refresh " + inspector.categoryType
                }
                MouseArea { anchors.fill: parent; onClicked: itemsModel.load() }
            }
            MivoHairline { edge: "bottom" }
        }

        Item {
            id: body
            width: parent.width
            height: inspector.height - y
        }
    }

    Item {
        id: listMode
        parent: body
        anchors.fill: parent
        visible: !inspector.detailMode
        Item {
            anchors.fill: parent
            MivoStateRow {
                visible: itemsModel.loadError !== "" && itemsModel.itemCount === 0
                anchors.centerIn: parent; width: parent.width
                title: "Couldn\u2019t load " + inspector.categoryType.toLowerCase(); message: itemsModel.loadError
                icon: "exclamationmark.triangle"; tone: StatusTone.Error
                Button { text: "Try Again"; flat: true; onClicked: itemsModel.load() }
            }
            MivoStateRow {
                visible: !itemsModel.isLoading && itemsModel.loadError === "" && itemsModel.itemCount === 0
                anchors.centerIn: parent; width: parent.width
                title: "Nothing saved yet"; message: "Resources extracted from your saves will appear here."
                icon: Theme.categorySymbolName(inspector.categoryType); tone: StatusTone.Neutral
            }
            Column {
                visible: itemsModel.itemCount > 0
                anchors.fill: parent
                Item {
                    width: parent.width; height: 10 + 30 + 10
                    Rectangle {
                        x: 10; y: 10; width: parent.width - 20; height: 30; radius: 6
                        color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth
                        Row {
                            anchors.fill: parent; anchors.leftMargin: 9; anchors.rightMargin: 9; spacing: 7
                            MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                            TextField {
                                objectName: "inspectorSearch"
                                width: parent.width - 11 - 12 - 14 - 18; anchors.verticalCenter: parent.verticalCenter
                                background: null; font: Theme.font(13)
                                placeholderText: "Search " + inspector.categoryType.toLowerCase() + "\u2026"
                                text: itemsModel.searchText
                                onTextEdited: itemsModel.searchText = text
                            }
                            MivoSymbol {
                                visible: itemsModel.searchText !== ""; anchors.verticalCenter: parent.verticalCenter
                                name: "xmark.circle.fill"; size: 12; color: Theme.tertiaryLabel
                                Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Clear search"
                                MouseArea { anchors.fill: parent; onClicked: itemsModel.searchText = "" }
                            }
                        }
                    }
                    MivoHairline { edge: "bottom" }
                }
                Text {
                    visible: itemsModel.loadError !== ""
                    x: 12; width: parent.width - 24; height: visible ? implicitHeight + 14 : 0
                    verticalAlignment: Text.AlignVCenter
                    text: itemsModel.loadError; font: Theme.font(11); color: Theme.tertiaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText
                }
                Item {
                    width: parent.width; height: parent.height - y
                    MivoStateRow {
                        visible: itemsModel.rows.length === 0
                        anchors.centerIn: parent; width: parent.width
                        title: "No Results for \u201C" + itemsModel.searchText + "\u201D"; message: "Check the spelling or try a new search."; icon: "magnifyingglass"; tone: StatusTone.Neutral
                    }
                    InspectorRowList {
                        objectName: "inspectorRows"
                        anchors.fill: parent
                        clip: true
                        items: itemsModel
                        model: itemsModel.rows
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: InspectorResourceRow {}
                        onPicked: (resource) => WindowNavigation.inspectLibraryResource(inspector.categoryType, resource)
                    }
                }
            }
        }
    }

    Item {
        parent: body
        anchors.fill: parent
        visible: inspector.detailMode && inspector.detail.sourceBookmarkId !== ""
        BookmarkDetailPage {
            anchors.fill: parent
            visible: parent.visible
            service: ResourceLibrary.detailSource
            bookmarkId: inspector.detail.sourceBookmarkId
        }
    }

    Item {
        parent: body
        anchors.fill: parent
        visible: inspector.detailMode && inspector.detail.sourceBookmarkId === ""
        ScrollView {
            anchors.fill: parent
            contentWidth: availableWidth
            Column {
                objectName: "resourceCard"
                x: 16; y: 16; width: inspector.width - 32; spacing: 16
                Rectangle {
                    width: parent.width; height: 168; radius: 7; clip: true
                    color: Theme.unemphasizedSelectedTextBackground
                    MivoSymbol { anchors.centerIn: parent; name: Theme.categorySymbolName(inspector.categoryType); size: 13; color: Theme.tertiaryLabel }
                    MivoAsyncImage { objectName: "artwork"; anchors.fill: parent; url: inspector.detailMode ? (inspector.resource.imageUrl || "") : ""; radius: 7; placeholder: null }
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
                    InspectorFact { width: parent.width; name: "Type"; value: inspector.categoryType }
                    InspectorFact { width: parent.width; name: "Linked saves"; value: inspector.detail.linked ?? "" }
                    InspectorFact { width: parent.width; name: "Added"; value: inspector.detail.added ?? "" }
                }
                Column {
                    visible: inspector.detail.ingredients.length > 0
                    width: parent.width; spacing: 7; topPadding: 8
                    MivoHairline { edge: "top" }
                    Text { text: "INGREDIENTS"; font: Theme.font(11, Font.DemiBold); color: Theme.tertiaryLabel }
                    Repeater {
                        model: inspector.detail.ingredients
                        TextEdit { required property string modelData; width: parent.width; readOnly: true; selectByMouse: true; text: "\u2022 " + modelData; font: Theme.font(13); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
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
                            id: step
                            required property string modelData
                            required property int index
                            spacing: 9
                            Text { width: 18; horizontalAlignment: Text.AlignRight; text: String(step.index + 1); font: Theme.font(11, Font.DemiBold); color: Theme.tertiaryLabel }
                            TextEdit { width: 260; readOnly: true; selectByMouse: true; text: step.modelData; font: Theme.font(13); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                        }
                    }
                }
                Button {
                    objectName: "openSourceButton"
                    visible: inspector.detail.sourceURL !== ""
                    text: "Open Source"; highlighted: true
                    onClicked: itemsModel.openSource(inspector.resource)
                }
            }
        }
    }
}
