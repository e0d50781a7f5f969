// The selected pick's pane: emoji, title and visibility, description, properties, then its saved
// items (resolving, the rows, or the empty text). Save rows ask for the save to open; an outside
// item opens its web address. The values and rows are those of Picks.detail.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Data
import Mivo.Picks

Rectangle {
    id: pane
    color: Theme.textBackground

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Column {
            id: column
            x: 34
            width: Math.min(760, scroll.availableWidth - 68)
            topPadding: 30; bottomPadding: 44

            Text { objectName: "detailEmoji"; text: Picks.detail.emoji; font: Theme.font(46) }
            Item { width: 1; height: 8 }
            RowLayout {
                width: parent.width
                spacing: 12
                Text {
                    objectName: "detailTitle"
                    Layout.fillWidth: true
                    text: Picks.detail.title; font: Theme.font(27, Font.Bold); color: Theme.label
                    wrapMode: Text.Wrap; textFormat: Text.PlainText
                }
                Text { Layout.alignment: Qt.AlignBaseline; text: Picks.detail.visibilityText; font: Theme.font(10, Font.Medium); color: Theme.secondaryLabel }
            }
            Text {
                objectName: "detailDescription"
                visible: Picks.detail.pickDescription !== ""
                topPadding: 6
                width: parent.width
                text: Picks.detail.pickDescription; font: Theme.font(13); color: Theme.secondaryLabel
                lineHeight: 1.2; wrapMode: Text.Wrap; textFormat: Text.PlainText
            }
            Item { width: 1; height: 22 }
            Column {
                objectName: "detailProperties"
                spacing: 8
                Repeater {
                    model: Picks.detail.properties
                    delegate: Row {
                        id: property
                        required property var modelData
                        spacing: 20
                        Text { width: 72; text: property.modelData.label; font: Theme.font(11); color: Theme.tertiaryLabel; textFormat: Text.PlainText }
                        Text { text: property.modelData.value; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: Text.PlainText }
                    }
                }
            }
            Item { width: 1; height: 18 }
            Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.outline }
            Item { width: 1; height: 18 }
            Row {
                spacing: 6
                bottomPadding: 4
                Text { text: "Saved items"; font: Theme.font(12, Font.DemiBold); color: Theme.label }
                Text { objectName: "detailCount"; anchors.verticalCenter: parent.verticalCenter; text: Theme.countText(Picks.detail.itemCount); font: Theme.font(10); color: Theme.tertiaryLabel }
                BusyIndicator {
                    visible: Picks.detail.isResolving && Picks.detail.form === "list"
                    running: visible; width: 12; height: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                objectName: "detailResolving"
                visible: Picks.detail.form === "loading"
                topPadding: 12; bottomPadding: 12
                spacing: 8
                BusyIndicator { running: parent.visible; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Resolving saves…"; font: Theme.font(11); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
            }
            Text {
                objectName: "detailEmpty"
                visible: Picks.detail.form === "empty"
                topPadding: 12; bottomPadding: 12
                text: "This pick does not have any saved items yet."; font: Theme.font(12); color: Theme.tertiaryLabel
            }
            Column {
                width: parent.width
                visible: Picks.detail.form === "list"
                Repeater {
                    model: Picks.detail
                    delegate: Item {
                        id: itemRow
                        required property int index
                        required property string kind
                        required property string rowId
                        required property string title
                        required property string subtitle
                        required property bool hasSubtitle
                        required property string thumbnailMediaObjectId
                        required property url thumbnailURL
                        required property bool hasThumbnail
                        required property string typeIconName
                        required property string source
                        required property bool hasDivider
                        objectName: "pickRow:" + index
                        width: parent.width
                        height: Math.max(34, rowTexts.implicitHeight) + 14
                        Accessible.role: Accessible.Button
                        Accessible.name: title

                        HoverHandler { id: rowHover }
                        Rectangle {
                            anchors.fill: parent
                            color: rowHover.hovered ? Theme.quaternaryLabel : "transparent"
                            Behavior on color { enabled: itemRow.kind === "external" && !Theme.reduceMotion; ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
                        }
                        BookmarkThumbnail {
                            id: saveThumb
                            visible: itemRow.kind === "save"
                            x: 6; anchors.verticalCenter: parent.verticalCenter
                            width: 34; height: 34
                            cornerRadius: 5; iconSize: 12
                            thumbnailMediaObjectId: itemRow.thumbnailMediaObjectId
                            thumbnailURL: itemRow.thumbnailURL
                            typeIconName: itemRow.typeIconName
                            placeholderColor: Theme.unemphasizedSelectedTextBackground
                            iconColor: Theme.tertiaryLabel
                            outlineColor: Theme.separator
                        }
                        Rectangle {
                            visible: itemRow.kind === "external"
                            x: 6; anchors.verticalCenter: parent.verticalCenter
                            width: 34; height: 34; radius: 5
                            color: Theme.unemphasizedSelectedTextBackground
                            MivoSymbol { visible: !itemRow.hasThumbnail; anchors.centerIn: parent; name: "link"; size: 12; color: Theme.tertiaryLabel }
                            MivoAsyncImageItem {
                                visible: itemRow.hasThumbnail && phase === MivoAsyncImageItem.Success
                                anchors.fill: parent
                                loader: MivoImageLoader
                                url: itemRow.hasThumbnail ? itemRow.thumbnailURL : ""
                                fillMode: MivoAsyncImageItem.Fill
                                radius: 5
                            }
                        }
                        Column {
                            id: rowTexts
                            anchors.left: parent.left; anchors.leftMargin: 50
                            anchors.right: trailing.left; anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text { width: parent.width; text: itemRow.title; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
                            Text {
                                width: parent.width
                                visible: itemRow.hasSubtitle
                                text: itemRow.subtitle; font: Theme.font(10); color: Theme.tertiaryLabel
                                wrapMode: itemRow.kind === "save" ? Text.Wrap : Text.NoWrap
                                elide: itemRow.kind === "save" ? Text.ElideNone : Text.ElideRight
                                textFormat: Text.PlainText
                            }
                        }
                        Item {
                            id: trailing
                            anchors.right: parent.right; anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            width: itemRow.kind === "save" ? arrow.implicitWidth : sourceText.implicitWidth
                            height: 14
                            MivoSymbol { id: arrow; visible: itemRow.kind === "save"; anchors.centerIn: parent; name: "arrow.up.right"; size: 9; color: Theme.tertiaryLabel }
                            Text { id: sourceText; visible: itemRow.kind === "external"; anchors.centerIn: parent; text: itemRow.source; font: Theme.font(9, Font.Medium); color: Theme.tertiaryLabel }
                        }
                        Rectangle {
                            visible: itemRow.hasDivider
                            x: 46; y: parent.height - height
                            width: parent.width - 46; height: Theme.outlineWidth
                            color: Theme.outline
                        }
                        TapHandler { onTapped: Picks.detail.activate(itemRow.index) }
                    }
                }
            }
        }
    }
}
