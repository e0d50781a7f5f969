// An answer's text with its light Markdown: one row per classified line (header, bullet, plain,
// spacer), each line's inline Markdown already rendered to the safe subset by the view model.
// Links open through Ask.openLink, which takes only http, https and mailto.
import QtQuick
import Mivo.Design
import Mivo.Ask

Column {
    id: body
    property var lines: []
    spacing: 2

    component LineText: TextEdit {
        property string html
        width: parent ? parent.width : 0
        text: html
        textFormat: TextEdit.RichText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Theme.label
        selectionColor: Theme.unemphasizedSelectedTextBackground
        selectedTextColor: Theme.label
        font: Theme.font(13)
        onLinkActivated: (link) => Ask.openLink(link)
        HoverHandler { cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor }
    }

    Repeater {
        model: body.lines
        delegate: Item {
            id: line
            required property var modelData
            readonly property string kind: modelData.kind
            width: parent ? parent.width : 0
            height: kind === "spacer" ? 4 : content.height + (kind === "header" ? 8 : kind === "bullet" ? 2 : 0)
            Item {
                id: content
                y: line.kind === "header" ? 8 : line.kind === "bullet" ? 1 : 0
                width: parent.width
                height: line.kind === "bullet" ? Math.max(lineText.height, glyph.height + 1) : lineText.height
                visible: line.kind !== "spacer"
                Text {
                    id: glyph
                    visible: line.kind === "bullet"
                    y: 1
                    text: "\u2022"
                    font: Theme.font(13, Font.DemiBold)
                    color: Theme.secondaryLabel
                }
                // One text item per row: an answer's rows are bounded, and each costs a document.
                LineText {
                    id: lineText
                    x: line.kind === "bullet" ? glyph.width + 7 : 0
                    width: parent.width - x
                    html: line.kind === "spacer" ? "" : line.modelData.html
                    font: line.kind === "header" ? Theme.font(13, Font.DemiBold) : Theme.font(13)
                }
            }
        }
    }
}
