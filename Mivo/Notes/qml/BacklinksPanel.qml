// The notes that link to one target (a note or a save): a header with the count, then one row
// per linking note (symbol, title, snippet, an arrow while hovered) or why there is none ("No
// backlinks", or that the notes could not be loaded).
// A click hands the note's id to `openNote`.
import QtQuick
import Mivo.Design
import Mivo.Notes

Column {
    id: panel
    required property var model  // a BacklinksModel
    signal openNote(string id)
    spacing: 8

    Row {
        spacing: 6
        MivoSymbol { name: "arrow.uturn.backward"; size: 10; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
        Text { text: "Backlinks"; font: Theme.font(12, Font.DemiBold); color: Theme.secondaryLabel; textFormat: Text.PlainText
               Accessible.role: Accessible.Heading }
        Text { text: Theme.countText(panel.model.count); font: Theme.font(9.5, Font.Normal, true); color: Theme.tertiaryLabel
               anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText }
    }
    MivoStateRow {
        objectName: "backlinksEmpty"
        visible: panel.model.count === 0
        width: panel.width
        title: panel.model.emptyTitle
        message: panel.model.emptyMessage
        icon: panel.model.emptySymbol
        tone: panel.model.emptyIsFailure ? StatusTone.Warning : StatusTone.Neutral
    }
    Column {
        visible: panel.model.count > 0
        width: panel.width
        Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
        Repeater {
            model: panel.model
            Rectangle {
                id: row
                required property string noteId
                required property string title
                required property string icon
                required property string snippet
                required property string accessibleValue
                // In the panel's column.
                readonly property BacklinksPanel panel: parent?.parent as BacklinksPanel
                width: row.panel?.width ?? 0
                height: texts.implicitHeight + 14
                color: hover.hovered ? Theme.quaternaryLabel : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: title
                Accessible.description: accessibleValue
                Accessible.onPressAction: row.panel?.openNote(row.noteId)
                HoverHandler { id: hover }
                MouseArea { anchors.fill: parent; onClicked: row.panel?.openNote(row.noteId) }
                MivoSymbol { x: 8; y: 7; width: 18; height: 18; name: row.icon; size: 11; color: Theme.secondaryLabel }
                Column {
                    id: texts
                    x: 34; y: 7
                    width: row.width - 34 - 8 - 8 - 16
                    spacing: 3
                    Text { width: parent.width; text: row.title; font: Theme.font(12, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                    Text { visible: row.snippet !== ""; width: parent.width; text: row.snippet; font: Theme.font(10.5); color: Theme.secondaryLabel
                           maximumLineCount: 2; wrapMode: Text.WordWrap; elide: Text.ElideRight; textFormat: Text.PlainText }
                }
                MivoSymbol { anchors.right: parent.right; anchors.rightMargin: 8; y: 9; name: "arrow.right"; size: 9; weight: Font.DemiBold
                             color: Theme.tertiaryLabel; opacity: hover.hovered ? 1 : 0 }
                MivoHairline { edge: "bottom" }
            }
        }
    }
}
