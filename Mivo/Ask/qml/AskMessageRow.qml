// One message of the Ask chat. A question sits in a rounded bubble at the trailing side; an
// answer shows, by state, the waiting indicator, the failure row or its Markdown body with the
// poster cards, the copy button and time, the source saves and the follow-up chips.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks
import Mivo.Ask

Item {
    id: row
    required property int index
    required property bool isUser
    required property string text
    required property var lines
    required property bool isLoading
    required property bool isError
    required property string time
    required property var resources
    required property var chips
    required property var sources
    property AskChatViewModel chat
    signal selectBookmark(string id)

    readonly property real contentWidth: width - 24 - (isUser ? 220 : 160)
    width: ListView.view ? ListView.view.width : 600
    height: content.height + 8

    Item {
        id: content
        x: 12; y: 8
        width: row.width - 24
        height: row.isUser ? bubble.height : answer.height

        Rectangle {
            id: bubble
            visible: row.isUser
            anchors.right: parent.right
            width: Math.min(question.implicitWidth, row.contentWidth - 24) + 24
            height: question.height + 16
            radius: 18
            color: Theme.controlBackground
            TextEdit {
                id: question
                x: 12; y: 8
                width: Math.min(implicitWidth, row.contentWidth - 24)
                text: row.isUser ? row.text : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Theme.font(13)
                color: Theme.label
                selectionColor: Theme.unemphasizedSelectedTextBackground
            }
        }

        Column {
            id: answer
            visible: !row.isUser
            width: row.contentWidth
            spacing: 12

            // The waiting indicator.
            Row {
                visible: row.isLoading
                spacing: 8
                BusyIndicator { width: 16; height: 16; running: row.isLoading; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        objectName: "loadingText"
                        text: row.chat ? row.chat.loadingText : ""
                        font: Theme.font(12)
                        color: Theme.secondaryLabel
                    }
                    Row {
                        id: dots
                        visible: !Theme.reduceMotion
                        spacing: 3
                        property real phase
                        NumberAnimation on phase {
                            running: row.isLoading && !Theme.reduceMotion
                            from: 0; to: 2 * Math.PI; duration: 1500; loops: Animation.Infinite
                        }
                        Repeater {
                            model: [{ owner: dots }, { owner: dots }, { owner: dots }]
                            Rectangle {
                                id: dot
                                required property int index
                                required property var modelData
                                width: 3; height: 3; radius: 1.5
                                color: Theme.tertiaryLabel
                                scale: 1 + 0.25 * Math.sin(0.4 * dot.index + dot.modelData.owner.phase)
                            }
                        }
                    }
                }
            }

            MivoStateRow {
                visible: !row.isLoading && row.isError
                x: -16
                width: parent.width + 32
                title: "Mivo couldn\u2019t answer"
                message: row.isError ? row.text : ""
                icon: "exclamationmark.triangle.fill"
                tone: StatusTone.Error
            }

            MarkdownBody {
                visible: !row.isLoading && !row.isError
                width: parent.width
                topPadding: 2; bottomPadding: 2
                lines: visible ? row.lines : []
            }

            ListView {
                visible: !row.isLoading && row.resources.length > 0
                width: parent.width
                height: visible ? 140 : 0
                orientation: ListView.Horizontal
                spacing: 8
                leftMargin: 2; rightMargin: 2
                clip: true
                model: row.resources.map(resource => ({ value: resource, owner: row }))
                delegate: ResourcePosterCard {
                    required property var modelData
                    resource: modelData.value
                    onMoreLikeThis: if (modelData.owner.chat) modelData.owner.chat.askMoreLike(modelData.value.name)
                }
            }

            Row {
                visible: !row.isLoading && !row.isError
                spacing: 8
                MivoSymbol {
                    objectName: "copyAnswer_" + row.index
                    name: "doc.on.doc"; size: 11; color: Theme.tertiaryLabel
                    Accessible.ignored: false
                    Accessible.role: Accessible.Button
                    Accessible.name: "Copy answer"
                    AskButtonArea { tip: "Copy answer"; onClicked: if (row.chat) row.chat.copyAnswer(row.index) }
                }
                Text { anchors.verticalCenter: parent.verticalCenter; text: row.time; font: Theme.font(10.5); color: Theme.tertiaryLabel }
            }

            Column {
                visible: row.sources.length > 0
                width: parent.width
                spacing: 4
                topPadding: 2
                MivoSectionLabel { title: "Sources" }
                Rectangle {
                    width: parent.width
                    height: sourceRows.height
                    radius: 4
                    color: "transparent"
                    border.color: Theme.separator
                    border.width: Theme.outlineWidth
                    clip: true
                    Column {
                        id: sourceRows
                        width: parent.width
                        Repeater {
                            model: row.sources.map(save => ({ value: save, owner: row }))
                            delegate: Rectangle {
                                id: source
                                required property var modelData
                                required property int index
                                readonly property var save: modelData.value
                                width: parent ? parent.width : 0
                                height: 34
                                color: Theme.controlBackground
                                Accessible.role: Accessible.Button
                                Accessible.name: "Open " + save.title
                                Row {
                                    x: 4; anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    Rectangle {
                                        visible: (source.save.thumbnailMediaObjectId || source.save.thumbnailUrl || "") !== ""
                                        width: 16; height: 16; radius: 3
                                        color: Theme.unemphasizedSelectedTextBackground
                                        clip: true
                                        anchors.verticalCenter: parent.verticalCenter
                                        V2BookmarkVariantImage {
                                            anchors.fill: parent
                                            mediaObjectId: source.save.thumbnailMediaObjectId || ""
                                            fallbackURL: source.save.thumbnailUrl || ""
                                            radius: 3
                                        }
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: source.width - 48
                                        text: source.save.title
                                        font: Theme.font(11); color: Theme.label
                                        elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText
                                    }
                                }
                                MivoSymbol { anchors.right: parent.right; anchors.rightMargin: 6; anchors.verticalCenter: parent.verticalCenter; name: "chevron.right"; size: 8; weight: Font.DemiBold; color: Theme.tertiaryLabel }
                                Rectangle { visible: source.index < source.modelData.owner.sources.length - 1; x: 28; width: parent.width - 28; height: Theme.outlineWidth; anchors.bottom: parent.bottom; color: Theme.separator }
                                AskButtonArea { tip: "Open " + source.save.title; onClicked: source.modelData.owner.selectBookmark(source.save.id) }
                            }
                        }
                    }
                }
            }

            FlowLayout {
                visible: row.chips.length > 0
                width: parent.width
                height: implicitHeight
                spacing: 4
                Repeater {
                    model: row.chips.map(text => ({ value: text, owner: row }))
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        required property int index
                        readonly property string label: modelData.value
                        readonly property var owner: modelData.owner
                        objectName: "chip_" + owner.index + "_" + index
                        implicitWidth: chipText.implicitWidth + 16; implicitHeight: 24
                        radius: 4
                        color: Theme.controlBackground
                        border.color: Theme.separator
                        border.width: Theme.outlineWidth
                        Accessible.role: Accessible.Button
                        Accessible.name: label
                        Text { id: chipText; anchors.centerIn: parent; text: chip.label; font: Theme.font(11, Font.Medium); color: Theme.label; textFormat: Text.PlainText }
                        AskButtonArea { onClicked: if (chip.owner.chat) chip.owner.chat.handleChipTap(chip.owner.index, chip.index) }
                    }
                }
            }
        }
    }
}
