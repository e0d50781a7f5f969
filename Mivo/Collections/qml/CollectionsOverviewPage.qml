// The collections page: title, search, "New" and refresh; the Gallery, Table and Board tabs with
// the count; a banner when previews failed; then loading, error, empty or the chosen
// presentation beside the preview pane. A collection or a save opens in the window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Data
import Mivo.Collections

MivoSurface {
    id: page
    property alias overview: overviewModel
    property alias ownerId: overviewModel.ownerId

    CollectionsOverviewModel {
        id: overviewModel
        objectName: "overviewModel"
        store: CollectionStore
        // The window refreshes the store for the signed-in owner; the page follows that owner.
        ownerId: CollectionStore.activeUserId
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
                onTextChanged: overviewModel.searchText = text
                Connections {
                    target: overviewModel
                    function onSearchTextChanged() {
                        if (search.text !== overviewModel.searchText) search.text = overviewModel.searchText
                    }
                }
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
                enabled: !overviewModel.isRefreshing
                MivoToolTip { text: "Refresh Collections"; active: refreshArea.containsMouse }
                Accessible.role: Accessible.Button
                Accessible.name: "Refresh Collections"
                BusyIndicator { anchors.fill: parent; running: overviewModel.isRefreshing; visible: running }
                MivoSymbol { anchors.centerIn: parent; visible: !overviewModel.isRefreshing; name: "arrow.clockwise"; size: 11 }
                MouseArea { id: refreshArea; anchors.fill: parent; hoverEnabled: true; onClicked: overviewModel.refresh(true) }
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
                    model: [{ value: 0, owner: overviewModel }, { value: 1, owner: overviewModel }, { value: 2, owner: overviewModel }]
                    Item {
                        id: tab
                        required property int index
                        required property var modelData
                        readonly property CollectionsOverviewModel overview: modelData.owner
                        readonly property bool chosen: overview.presentation === index
                        objectName: "tab" + overview.presentationTitles[index]
                        implicitWidth: tabLabel.implicitWidth; implicitHeight: tabLabel.implicitHeight + 20
                        Accessible.role: Accessible.PageTab
                        Accessible.name: overview.presentationTitles[index]
                        Accessible.selected: chosen
                        Text {
                            id: tabLabel
                            y: 10
                            text: Theme.glyph(tab.overview.presentationSymbols[tab.index]) + " " + tab.overview.presentationTitles[tab.index]
                            font: Theme.font(12, tab.chosen ? Font.DemiBold : Font.Normal)
                            color: tab.chosen ? Theme.accent : Theme.secondaryLabel
                        }
                        Rectangle { visible: tab.chosen; width: parent.width; height: 1.5; anchors.bottom: parent.bottom; color: Theme.accent }
                        MouseArea { anchors.fill: parent; onClicked: tab.overview.presentation = tab.index }
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "incompleteNote"
                    visible: overviewModel.incompleteNote !== ""
                    text: overviewModel.incompleteNote
                    font: Theme.font(11); color: Theme.secondaryLabel
                }
                Text { objectName: "countText"; text: overviewModel.countText; font: Theme.font(11); color: Theme.tertiaryLabel }
            }
            MivoHairline { edge: "bottom" }
        }
        Item {
            objectName: "previewBanner"
            Layout.fillWidth: true
            implicitHeight: banner.implicitHeight
            visible: overviewModel.showPreviewBanner
            MivoStateRow {
                id: banner
                width: parent.width
                title: "Some previews may be out of date"
                message: overviewModel.previewError
                icon: "exclamationmark.triangle"
                tone: StatusTone.Warning
                Button { text: "Retry"; flat: true; onClicked: overviewModel.refresh(true) }
            }
            MivoHairline { edge: "bottom" }
        }
        // Content
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                visible: overviewModel.contentState === "loading"
                spacing: 10
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible; width: 20; height: 20 }
                Text { text: "Loading collections"; font: Theme.font(11); color: Theme.secondaryLabel }
            }
            ContentUnavailable {
                objectName: "errorState"
                anchors.fill: parent
                visible: overviewModel.contentState === "error"
                label: "Couldn’t load collections"
                symbol: "wifi.exclamationmark"
                description: CollectionStore.errorMessage
                actionTitle: "Try Again"
                onAction: overviewModel.refresh(true)
            }
            ContentUnavailable {
                objectName: "emptyState"
                anchors.fill: parent
                visible: overviewModel.contentState === "empty"
                label: "No collections yet"
                symbol: "folder.badge.plus"
                description: "Create a collection to organize related saves."
                actionTitle: "New Collection"
                onAction: sheetPopup.open()
            }
            ContentUnavailable {
                objectName: "noMatchesState"
                anchors.fill: parent
                visible: overviewModel.contentState === "noMatches"
                label: "No matching collections"
                symbol: "magnifyingglass"
                description: "Try a different name or description."
                actionTitle: "Clear Search"
                onAction: search.text = ""
            }
            // On a narrow page the presentation gives up width first and the pane takes its
            // smallest, so that the pane never runs past the window's edge.
            SplitView {
                id: split
                readonly property real handleWidth: 6
                anchors.fill: parent
                visible: overviewModel.contentState === "content"
                orientation: Qt.Horizontal
                PresentationLoader {
                    SplitView.minimumWidth: Math.min(520, Math.max(0, split.width - 290 - split.handleWidth))
                    SplitView.fillWidth: true
                    overview: overviewModel
                    onOpenCollection: (id) => WindowNavigation.openCollection(id)
                    sourceComponent: overviewModel.presentation === 0 ? gallery : overviewModel.presentation === 1 ? table : board
                }
                CollectionPreviewPane {
                    objectName: "previewPane"
                    overview: overviewModel
                    SplitView.minimumWidth: 290
                    SplitView.preferredWidth: Math.max(290, Math.min(340, split.width - 520 - split.handleWidth))
                    SplitView.maximumWidth: 420
                    onOpenCollection: (id) => WindowNavigation.openCollection(id)
                    onOpenBookmark: (id) => WindowNavigation.openSave(id)
                }
            }
        }
    }

    // Made in the presentation loader, whose model they show.
    Component {
        id: gallery
        CollectionsGallery {
            overview: (parent as PresentationLoader)?.overview ?? null
            onOpenCollection: (id) => (parent as PresentationLoader)?.openCollection(id)
        }
    }
    Component { id: table; CollectionsTable { overview: (parent as PresentationLoader)?.overview ?? null } }
    Component { id: board; CollectionsBoard { overview: (parent as PresentationLoader)?.overview ?? null } }

    Popup {
        id: sheetPopup
        objectName: "createSheet"
        modal: true
        focus: true
        anchors.centerIn: parent
        padding: 0
        closePolicy: Popup.NoAutoClose
        contentItem: CreateSheetLoader {
            // A new sheet each time it is shown: empty fields and a fresh key.
            active: sheetPopup.visible
            focus: true
            onCreated: (id) => overviewModel.collectionCreated(id)
            onClosed: sheetPopup.close()
            sourceComponent: CreateCollectionSheet {
                store: CollectionStore
                onCreated: (id) => (parent as CreateSheetLoader)?.created(id)
                onClosed: (parent as CreateSheetLoader)?.closed()
            }
        }
    }
}
