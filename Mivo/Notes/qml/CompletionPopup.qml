// The link, mention and command completion under the caret: one row per suggestion or command
// (icon, title, an optional second line), chosen with the pointer or, from the body, with Up, Down
// and Return on the highlighted row; or the kind's no-match sentence. It takes no focus.
import QtQuick
import Mivo.Design
import Mivo.Notes

Rectangle {
    id: popup
    required property NoteEditorViewModel model
    width: popup.model.completionKind === "command" ? 320 : 280
    height: rows.height + 8
    radius: 6
    color: Theme.textBackground
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    clip: true
    Column {
        id: rows
        x: 4; y: 4
        width: popup.width - 8
        Repeater {
            model: popup.model.completion
            Rectangle {
                id: row
                // In the popup's column.
                readonly property CompletionPopup host: parent?.parent as CompletionPopup
                required property int index
                required property string title
                required property string subtitle
                required property string icon
                width: (row.host?.width ?? 0) - 8
                height: rowContent.height + 12
                radius: 4
                readonly property bool highlighted: row.index === (row.host?.model.completion.highlighted ?? -1)
                objectName: row.highlighted ? "highlightedCompletionRow" : ""
                color: rowHover.hovered || row.highlighted ? Theme.unemphasizedSelectedContentBackground : "transparent"
                Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
                Accessible.role: Accessible.Button
                Accessible.name: row.title
                Accessible.description: row.subtitle !== "" ? row.subtitle : "Insert link"
                Accessible.onPressAction: row.choose()
                function choose() { row.host?.model.chooseCompletion(row.index) }
                Row {
                    id: rowContent
                    x: 8; y: 6
                    spacing: 8
                    MivoSymbol { width: 16; name: row.icon; size: 11; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        spacing: 1
                        width: (row.host?.width ?? 0) - 48
                        Text { width: parent.width; text: row.title; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                        Text { width: parent.width; visible: row.subtitle !== ""; text: row.subtitle; font: Theme.font(10); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
                    }
                }
                HoverHandler { id: rowHover }
                TapHandler { onTapped: row.choose() }
            }
        }
        Text {
            visible: popup.model.completion.count === 0
            width: rows.width
            padding: 10
            text: popup.model.completionEmptyText
            font: Theme.font(11)
            color: Theme.tertiaryLabel
            wrapMode: Text.Wrap
        }
    }
}
