// The collections page: title, search, "New" and refresh; the Gallery, Table and Board tabs with
// the count; a banner when previews failed; then loading, error, empty or the chosen
// presentation beside the preview pane. Hosts connect `openCollection` and `openBookmark`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Shell
import Mivo.Collections

MivoSurface {
    id: page
    property alias overview: overview
    property alias ownerId: overview.ownerId
    signal openCollection(string id)
    signal openBookmark(string id)

    CollectionsOverviewModel {
        id: overview
        objectName: "overviewModel"
        store: CollectionStore
        ownerId: SessionState.activeOwnerID
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24; Layout.rightMargin: 24; Layout.topMargin: 22; Layout.bottomMargin: 12
            spacing: 12
            Text { text: "Collections"; font: Theme.font(26, Font.Bold); color: Theme.label }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 16 }
            CollectionSearchField {
                id: search
                objectName: "searchField"
                placeholder: "Search collections"
                text: overview.searchText
                onTextChanged: overview.searchText = text
            }
            Button {
                objectName: "newButton"
                text: Theme.glyph("plus") + " New"
                font: Theme.font(11.5, Font.Medium)
                onClicked: sheetPopup.open()
            }
            Item {
                objectName: "refreshButton"
                width: 28; height: 28
                enabled: !overview.isRefreshing
                ToolTip.visible: refreshArea.containsMouse
                ToolTip.text: "Refresh Collections"
                Accessible.role: Accessible.Button
                Accessible.name: "Refresh Collections"
                BusyIndicator { anchors.fill: parent; running: overview.isRefreshing; visible: running }
                MivoSymbol { anchors.centerIn: parent; visible: !overview.isRefreshing; name: "arrow.clockwise"; size: 11 }
                MouseArea { id: refreshArea; anchors.fill: parent; hoverEnabled: true; onClicked: overview.refresh(true) }
            }
        }
        // Presentation tabs
        Item {
            Layout.fillWidth: true
            implicitHeight: tabs.implicitHeight
            RowLayout {
                id: tabs
                x: 24; width: parent.width - 48
                spacing: 22
                Repeater {
                    model: 3
                    Item {
                        id: tab
                        required property int index
                        readonly property bool chosen: overview.presentation === index
                        objectName: "tab" + overview.presentationTitles[index]
                        implicitWidth: tabLabel.implicitWidth; implicitHeight: tabLabel.implicitHeight + 20
                        Accessible.role: Accessible.PageTab
                        Accessible.name: overview.presentationTitles[index]
                        Accessible.selected: chosen
                        Text {
                            id: tabLabel
                            y: 10
                            text: Theme.glyph(overview.presentationSymbols[tab.index]) + " " + overview.presentationTitles[tab.index]
                            font: Theme.font(12, tab.chosen ? Font.DemiBold : Font.Normal)
                            color: tab.chosen ? Theme.accent : Theme.secondaryLabel
                        }
                        Rectangle { visible: tab.chosen; width: parent.width; height: 1.5; anchors.bottom: parent.bottom; color: Theme.accent }
                        MouseArea { anchors.fill: parent; onClicked: overview.presentation = tab.index }
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "incompleteNote"
                    visible: overview.incompleteNote !== ""
                    text: overview.incompleteNote
                    font: Theme.font(11); color: Theme.secondaryLabel
                }
                Text { objectName: "countText"; text: overview.countText; font: Theme.font(11); color: Theme.tertiaryLabel }
            }
            MivoHairline { edge: "bottom" }
        }
        MivoStateRow {
            objectName: "previewBanner"
            Layout.fillWidth: true
            visible: overview.showPreviewBanner
            title: "Some previews may be out of date"
            message: overview.previewError
            icon: "exclamationmark.triangle"
            tone: 3
            Button { text: "Retry"; flat: true; onClicked: overview.refresh(true) }
            MivoHairline { edge: "bottom" }
        }
        // Content
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                visible: overview.contentState === "loading"
                spacing: 10
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible; width: 20; height: 20 }
                Text { text: "Loading collections"; font: Theme.font(11); color: Theme.secondaryLabel }
            }
            ContentUnavailable {
                objectName: "errorState"
                anchors.fill: parent
                visible: overview.contentState === "error"
                label: "Couldn’t load collections"
                symbol: "wifi.exclamationmark"
                description: CollectionStore.errorMessage
                actionTitle: "Try Again"
                onAction: overview.refresh(true)
            }
            ContentUnavailable {
                objectName: "emptyState"
                anchors.fill: parent
                visible: overview.contentState === "empty"
                label: "No collections yet"
                symbol: "folder.badge.plus"
                description: "Create a collection to organize related saves."
                actionTitle: "New Collection"
                onAction: sheetPopup.open()
            }
            ContentUnavailable {
                objectName: "noMatchesState"
                anchors.fill: parent
                visible: overview.contentState === "noMatches"
                label: "No matching collections"
                symbol: "magnifyingglass"
                description: "Try a different name or description."
                actionTitle: "Clear Search"
                onAction: search.text = ""
            }
            SplitView {
                anchors.fill: parent
                visible: overview.contentState === "content"
                orientation: Qt.Horizontal
                Loader {
                    SplitView.minimumWidth: 520
                    SplitView.fillWidth: true
                    sourceComponent: overview.presentation === 0 ? gallery : overview.presentation === 1 ? table : board
                }
                CollectionPreviewPane {
                    objectName: "previewPane"
                    overview: overview
                    SplitView.minimumWidth: 290
                    SplitView.preferredWidth: 340
                    SplitView.maximumWidth: 420
                    onOpenCollection: (id) => page.openCollection(id)
                    onOpenBookmark: (id) => page.openBookmark(id)
                }
            }
        }
    }

    Component { id: gallery; CollectionsGallery { overview: overview; onOpenCollection: (id) => page.openCollection(id) } }
    Component { id: table; CollectionsTable { overview: overview } }
    Component { id: board; CollectionsBoard { overview: overview } }

    Popup {
        id: sheetPopup
        objectName: "createSheet"
        modal: true
        anchors.centerIn: parent
        padding: 0
        closePolicy: Popup.NoAutoClose
        contentItem: Loader {
            id: sheetLoader
            // A new sheet each time it is shown: empty fields and a fresh key.
            active: sheetPopup.visible
            sourceComponent: CreateCollectionSheet {
                store: CollectionStore
                onCreated: (id) => overview.collectionCreated(id)
                onClosed: sheetPopup.close()
            }
        }
    }
}
