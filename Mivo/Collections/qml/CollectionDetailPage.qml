// The page of one collection: name, description and refresh; a warning row when a reload
// failed over shown members; the members (Name, Type) beside the selected member: its save's
// detail page when the record is at hand, otherwise the member's summary.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Data
import Mivo.Bookmarks
import Mivo.Collections

MivoSurface {
    id: page
    // The collection of the window's sidebar item.
    property alias collectionId: detail.collectionId
    property alias detail: detail
    // Where the save's detail page reads.
    readonly property QtObject bookmarkService: CollectionSaves.detailSource
    // The selected member's summary.
    readonly property var member: detail.selected

    CollectionDetailModel {
        id: detail
        objectName: "detailModel"
        store: CollectionStore
        saves: CollectionSaves
        collectionId: WindowNavigation.collectionId
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Item {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 36
            RowLayout {
                id: header
                x: 24; y: 18; width: parent.width - 48
                spacing: 12
                Column {
                    Layout.fillWidth: true
                    spacing: 3
                    Text { objectName: "collectionName"; width: parent.width; text: detail.name; font: Theme.font(25, Font.Bold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                    Text { width: parent.width; visible: detail.collectionDescription !== ""; text: detail.collectionDescription; font: Theme.font(11); color: Theme.secondaryLabel; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
                }
                Text { visible: detail.incompleteNote !== ""; text: detail.incompleteNote; font: Theme.font(11); color: Theme.secondaryLabel }
                Item {
                    objectName: "refreshButton"
                    width: 26; height: 26
                    enabled: !detail.isLoading
                    MivoToolTip { text: "Refresh collection"; active: refreshArea.containsMouse }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Refresh collection"
                    BusyIndicator { anchors.fill: parent; running: detail.isLoading; visible: running }
                    MivoSymbol { anchors.centerIn: parent; visible: !detail.isLoading; name: "arrow.clockwise"; size: 11 }
                    MouseArea { id: refreshArea; anchors.fill: parent; hoverEnabled: true; onClicked: detail.loadItems(true) }
                }
            }
            MivoHairline { edge: "bottom" }
        }
        Item {
            objectName: "refreshWarning"
            Layout.fillWidth: true
            implicitHeight: warning.implicitHeight
            visible: detail.errorMessage !== "" && detail.contentState === "content"
            MivoStateRow {
                id: warning
                width: parent.width
                title: "Collection could not fully refresh"
                message: detail.errorMessage
                icon: "exclamationmark.triangle"
                tone: StatusTone.Warning
                Button { text: "Retry"; flat: true; onClicked: detail.loadItems(true) }
            }
            MivoHairline { edge: "bottom" }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            MivoStateRow {
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                visible: detail.contentState === "loading"
                title: "Loading saved items"
                message: "Refreshing this collection."
                icon: "arrow.triangle.2.circlepath"
                tone: StatusTone.Neutral
                BusyIndicator { width: 18; height: 18; running: parent.visible }
            }
            ContentUnavailable {
                objectName: "errorState"
                anchors.fill: parent
                visible: detail.contentState === "error"
                label: "Couldn’t load collection"
                symbol: "wifi.exclamationmark"
                description: detail.errorMessage
                actionTitle: "Try Again"
                onAction: detail.loadItems(true)
            }
            ContentUnavailable {
                objectName: "emptyState"
                anchors.fill: parent
                visible: detail.contentState === "empty"
                label: "No saved items yet"
                symbol: "tray"
                description: "Add saved items from Mivo on iPhone or iPad."
            }
            SplitView {
                anchors.fill: parent
                visible: detail.contentState === "content"
                orientation: Qt.Horizontal
                Item {
                    SplitView.minimumWidth: 460
                    SplitView.fillWidth: true
                    Item {
                        id: columnHeader
                        width: parent.width; height: 30
                        Row {
                            x: 16; width: parent.width - 32; spacing: 10
                            anchors.verticalCenter: parent.verticalCenter
                            Text { width: parent.width - 120; text: "Name"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                            Text { width: 110; text: "Type"; font: Theme.font(10, Font.Medium); color: Theme.tertiaryLabel }
                        }
                        MivoHairline { edge: "bottom" }
                    }
                    ListView {
                        id: members
                        objectName: "memberList"
                        anchors.top: columnHeader.bottom; anchors.bottom: parent.bottom
                        width: parent.width
                        clip: true
                        model: detail
                        currentIndex: detail.selectedIndex
                        Accessible.role: Accessible.List
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: Rectangle {
                            id: row
                            objectName: "memberRow"
                            required property int index
                            required property string title
                            required property string typeLabel
                            required property string mediaId
                            required property url imageUrl
                            required property string placeholder
                            required property bool selected
                            required property bool last
                            width: ListView.view.width; height: 32 + 12
                            // The selected row stands out from the page.
                            color: selected ? Theme.unemphasizedSelectedContentBackground : "transparent"
                            Accessible.role: Accessible.ListItem
                            Accessible.name: title
                            Accessible.selected: selected
                            Accessible.selectable: true
                            Row {
                                x: 16; width: parent.width - 32; spacing: 10
                                anchors.verticalCenter: parent.verticalCenter
                                MemberImage {
                                    width: 32; height: 32; radius: 5
                                    mediaObjectId: row.mediaId
                                    fallbackURL: row.imageUrl
                                    placeholderSymbol: row.placeholder
                                }
                                Text { width: parent.width - 32 - 110 - 20; text: row.title; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
                                Text { width: 110; text: row.typeLabel; font: Theme.font(10); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
                            }
                            Rectangle { visible: !row.last; x: 58; width: parent.width - 58; height: Theme.outlineWidth; anchors.bottom: parent.bottom; color: Theme.separator }
                            MouseArea { anchors.fill: parent; onClicked: (row.ListView.view?.model as CollectionDetailModel)?.selectRow(row.index) }
                        }
                    }
                }
                Rectangle {
                    objectName: "detailPane"
                    SplitView.minimumWidth: 300
                    SplitView.preferredWidth: 360
                    SplitView.maximumWidth: 460
                    color: Theme.textBackground
                    MivoHairline { edge: "leading" }
                    // A save whose record is at hand: its detail page.
                    Column {
                        anchors.fill: parent
                        visible: detail.detailBookmarkId !== "" && page.bookmarkService !== null
                        Item {
                            width: parent.width; height: 30
                            BusyIndicator { x: 12; width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter; running: detail.isLoadingDetail; visible: running }
                            CloseButton { x: parent.width - 12 - width; anchors.verticalCenter: parent.verticalCenter; onCloseRequested: detail.closeDetails() }
                        }
                        SaveDetailLoader {
                            width: parent.width; height: parent.height - 30
                            active: parent.visible
                            service: page.bookmarkService
                            bookmarkId: detail.detailBookmarkId
                            onRelatedSelected: (id) => WindowNavigation.openSave(id)
                            sourceComponent: BookmarkDetailPage {
                                service: (parent as SaveDetailLoader)?.service ?? null
                                bookmarkId: (parent as SaveDetailLoader)?.bookmarkId ?? ""
                                hostSelectsRelated: true
                                onRelatedSelected: (id) => (parent as SaveDetailLoader)?.relatedSelected(id)
                            }
                        }
                    }
                    Column {
                        anchors.centerIn: parent
                        visible: detail.selectedIndex < 0 && Object.keys(detail.selected).length === 0
                        spacing: 8
                        MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "sidebar.trailing"; size: 18; weight: Font.Normal; color: Theme.tertiaryLabel }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Select an item"; font: Theme.font(13, Font.Medium); color: Theme.secondaryLabel }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Details will appear here."; font: Theme.font(11); color: Theme.tertiaryLabel }
                    }
                    Flickable {
                        objectName: "memberSummary"
                        anchors.fill: parent
                        visible: Object.keys(detail.selected).length > 0 && !(detail.detailBookmarkId !== "" && page.bookmarkService !== null)
                        contentHeight: summary.height + 32
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        Column {
                            id: summary
                            x: 16; y: 16; width: parent.width - 32; spacing: 16
                            Row {
                                width: parent.width
                                Text { objectName: "summaryTitle"; width: parent.width - 20; text: page.member.title ?? ""; font: Theme.font(13, Font.DemiBold); color: Theme.label; wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight; textFormat: Text.PlainText }
                                CloseButton { onCloseRequested: detail.closeDetails() }
                            }
                            MemberImage {
                                width: parent.width; height: 176; radius: 7
                                mediaObjectId: page.member.mediaId ?? ""
                                fallbackURL: page.member.imageUrl ?? ""
                                placeholderSymbol: page.member.placeholder ?? "bookmark"
                            }
                            Column {
                                width: parent.width; spacing: 8
                                Repeater {
                                    model: [["Type", page.member.typeLabel ?? ""], ["Position", page.member.positionText ?? ""],
                                            ["Why it’s here", page.member.reason ?? ""], ["About", page.member.about ?? ""]]
                                    Row {
                                        id: metadataRow
                                        required property var modelData
                                        required property int index
                                        objectName: "metadataRow"
                                        visible: index < 2 || modelData[1] !== ""
                                        spacing: 10
                                        Text { width: 76; text: metadataRow.modelData[0]; font: Theme.font(10); color: Theme.tertiaryLabel }
                                        TextEdit { width: (metadataRow.parent?.width ?? 0) - 86; text: metadataRow.modelData[1]; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: TextEdit.PlainText }
                                    }
                                }
                            }
                            Button {
                                objectName: "openSavedItem"
                                width: parent.width
                                visible: (page.member.linkedBookmarkId ?? "") !== ""
                                highlighted: true
                                text: "Open saved item " + Theme.glyph("arrow.up.right")
                                onClicked: WindowNavigation.openSave(page.member.linkedBookmarkId)
                            }
                        }
                    }
                }
            }
        }
    }

    component CloseButton: MivoSymbol {
        id: closeButton
        signal closeRequested()
        name: "xmark"; size: 10; weight: Font.DemiBold; color: Theme.tertiaryLabel
        Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Close details"
        MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: closeButton.closeRequested() }
    }
}
