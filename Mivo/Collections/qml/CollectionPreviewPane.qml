// The preview pane of the selected collection: symbol, name and save count, a large strip, the
// description, Type, Saves and Version, the first eight members (a member with a save opens
// it) and "Open collection".
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Collections

Rectangle {
    id: pane
    required property CollectionsOverviewModel overview
    readonly property var collection: overview.selected
    signal openCollection(string id)
    signal openBookmark(string id)
    color: Theme.textBackground
    MivoHairline { edge: "leading" }
    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Column {
            id: column
            x: 16; y: 16; width: pane.width - 32; spacing: 16
            Row {
                spacing: 10
                Rectangle {
                    width: 28; height: 28; radius: 6; color: Theme.textBackground
                    MivoSymbol { anchors.centerIn: parent; name: pane.collection.symbol ?? "folder"; size: 14; color: Theme.secondaryLabel }
                }
                Column {
                    spacing: 3
                    Text { objectName: "previewName"; width: column.width - 38; text: pane.collection.name ?? ""; font: Theme.font(13, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                    Text { text: pane.collection.saveCount ?? ""; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
            }
            Rectangle {
                width: parent.width; height: 170; radius: 7; clip: true; color: "transparent"
                PreviewStrip { anchors.fill: parent; tiles: pane.collection.tiles ?? []; symbol: pane.collection.symbol ?? "folder" }
                Rectangle { anchors.fill: parent; radius: 7; color: "transparent"; border.color: Theme.separator; border.width: Theme.outlineWidth }
            }
            Text {
                width: parent.width
                visible: (pane.collection.description ?? "") !== ""
                text: pane.collection.description ?? ""
                font: Theme.font(13); color: Theme.secondaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText
            }
            Column {
                width: parent.width; spacing: 9
                Repeater {
                    model: [["Type", pane.collection.kindTitle ?? ""], ["Saves", pane.collection.itemCountText ?? ""],
                            ["Version", pane.collection.versionText ?? ""]]
                    Row {
                        id: fact
                        required property var modelData
                        spacing: 10
                        Text { width: 70; text: fact.modelData[0]; font: Theme.font(10); color: Theme.tertiaryLabel }
                        Text { width: (fact.parent?.width ?? 0) - 80; text: fact.modelData[1]; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: Text.PlainText }
                    }
                }
            }
            Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
            Column {
                width: parent.width; spacing: 8
                Row {
                    width: parent.width
                    Text { width: parent.width - count.width; text: "Saved items"; font: Theme.font(11, Font.DemiBold); color: Theme.secondaryLabel }
                    Text { id: count; text: pane.collection.memberCountText ?? "0"; font: Theme.font(10); color: Theme.tertiaryLabel }
                }
                Text {
                    objectName: "membersState"
                    visible: (pane.collection.members ?? []).length === 0
                    topPadding: 8; bottomPadding: 8
                    text: pane.overview.isRefreshing ? "Loading previews…" : "No saved items"
                    font: Theme.font(11); color: Theme.tertiaryLabel
                }
                Repeater {
                    model: (pane.collection.members ?? []).map(member => ({ value: member, owner: pane }))
                    Item {
                        id: member
                        required property var modelData
                        readonly property var item: modelData.value
                        width: parent.width; height: 28
                        Row {
                            anchors.fill: parent; spacing: 9
                            MemberTile { width: 28; height: 28; radius: 4; url: member.item.imageUrl; placeholderSymbol: member.item.placeholder }
                            Text { width: parent.width - 28 - 9 - 20; text: member.item.title; font: Theme.font(11); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
                            MivoSymbol { visible: member.item.linkedBookmarkId !== ""; name: "arrow.up.right"; size: 8; weight: Font.DemiBold; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: member.item.linkedBookmarkId !== ""
                            onClicked: (member.modelData.owner as CollectionPreviewPane)?.openBookmark(member.item.linkedBookmarkId)
                        }
                    }
                }
            }
            Button {
                objectName: "openCollection"
                width: parent.width
                text: "Open collection " + Theme.glyph("arrow.up.right")
                highlighted: true
                onClicked: pane.openCollection(pane.collection.collectionId)
            }
        }
    }
}
