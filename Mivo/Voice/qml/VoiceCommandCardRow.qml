// One saved item under a voice command's answer: its picture, title and category; a click opens
// it out with "Open in Mivo", which shows it in the main window.
import QtQuick
import QtQuick.Layouts
import Mivo.Data
import Mivo.Design
import Mivo.Voice

Rectangle {
    id: row
    property var card: ({})
    property bool expanded: false
    readonly property var detail: VoiceCommands.cardDetails[card.id ?? ""] ?? ({})
    readonly property bool hovered: hover.hovered
    implicitHeight: content.implicitHeight + 14
    radius: 12
    color: Theme.withAlpha(Theme.label, hovered || expanded ? 0.10 : 0.05)
    border.width: 0.75
    border.color: Theme.withAlpha(Theme.overlayForeground, hovered || expanded ? 0.14 : 0.06)

    HoverHandler { id: hover }

    ColumnLayout {
        id: content
        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
        anchors.leftMargin: 9; anchors.rightMargin: 9; anchors.topMargin: 7
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 11
            Rectangle {
                Layout.preferredWidth: 40; Layout.preferredHeight: 40
                radius: 8
                color: Theme.withAlpha(Theme.label, 0.08)
                clip: true
                MivoSymbol {
                    anchors.centerIn: parent
                    visible: !picture.visible
                    name: "bookmark"
                    size: 13
                }
                V2BookmarkVariantImage {
                    id: picture
                    anchors.fill: parent
                    visible: (row.card.thumbnailMediaObjectId ?? "") !== "" || (row.card.thumbnailURL ?? "").toString() !== ""
                    mediaObjectId: row.card.thumbnailMediaObjectId ?? ""
                    fallbackURL: row.card.thumbnailURL ?? ""
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: row.card.title ?? ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: row.expanded ? 2 : 1
                    wrapMode: Text.Wrap
                    font: Theme.font(12.5, Font.Medium)
                    color: Theme.label
                }
                Text {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: row.card.subtitle ?? ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.font(10.5)
                    color: Theme.secondaryLabel
                }
            }
            MivoSymbol {
                name: "chevron.down"
                size: 9
                weight: Font.DemiBold
                color: Theme.tertiaryLabel
                rotation: row.expanded ? 0 : -90
                opacity: row.hovered || row.expanded ? 1 : 0
            }
        }
        Text {
            visible: row.expanded && row.detail.state === "loading"
            text: "Loading…"
            textFormat: Text.PlainText
            font: Theme.font(10.5)
            color: Theme.tertiaryLabel
        }
        Repeater {
            model: row.expanded && row.detail.state === "loaded" ? row.detail.sections : []
            delegate: ColumnLayout {
                id: section
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 2
                spacing: 9
                Text {
                    text: section.modelData.title
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: 9.5
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.5
                    color: Theme.tertiaryLabel
                }
                Repeater {
                    model: section.modelData.rows
                    delegate: RowLayout {
                        id: line
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            visible: !line.modelData.heading
                            Layout.alignment: Qt.AlignTop
                            text: line.modelData.marker
                            textFormat: Text.PlainText
                            font: Theme.font(10.5, Font.Normal, true)
                            color: Theme.tertiaryLabel
                        }
                        Text {
                            Layout.fillWidth: true
                            text: line.modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.font(11, line.modelData.heading ? Font.Medium : Font.Normal)
                            color: line.modelData.heading ? Theme.label : Theme.secondaryLabel
                        }
                    }
                }
            }
        }
        Text {
            visible: row.expanded && row.detail.state === "loaded" && !row.detail.hasExtractedDetail
            text: "No extracted detail on this save yet."
            textFormat: Text.PlainText
            font: Theme.font(10.5)
            color: Theme.tertiaryLabel
        }
        Text {
            objectName: "voiceCardOpen"
            visible: row.expanded && row.detail.state !== "loading"
            text: "Open in Mivo"
            textFormat: Text.PlainText
            font: Theme.font(10.5, Font.DemiBold)
            color: Theme.linkBlue
            Layout.bottomMargin: 2
            TapHandler { onTapped: WindowNavigation.openSave(row.card.id ?? "") }
        }
    }
    TapHandler {
        onTapped: {
            row.expanded = !row.expanded
            if (row.expanded) VoiceCommands.loadCardDetail(row.card.id ?? "")
        }
    }
}
