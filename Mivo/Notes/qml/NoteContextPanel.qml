// The note's context: its header with the hide button, then the query cards of the body, the
// links (one chip per resolved link, or the hint), the properties (one row per shown property and
// the entry line) and the backlinks of the note.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Notes

Rectangle {
    id: panel
    required property NoteEditorViewModel model
    signal hide()
    color: Theme.textBackground
    Item {
        id: header
        width: parent.width; height: 40
        Row {
            x: 16; spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            MivoSymbol { name: "sidebar.trailing"; size: 11; weight: Font.DemiBold; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Note details"; font: Theme.font(12, Font.DemiBold); color: Theme.label }
        }
        NoteIconButton {
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            objectName: "hideSidePanel"
            symbol: "sidebar.trailing"; tint: Theme.tertiaryLabel
            label: "Hide note context"; help: "Hide side panel (Ctrl+I)"
            onClicked: panel.hide()
        }
        MivoHairline { edge: "bottom" }
    }
    ScrollView {
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: availableWidth
        Column {
            x: 16; width: panel.width - 32
            topPadding: 12; bottomPadding: 24
            spacing: 16
            NoteQueriesSection { width: parent.width; model: panel.model }
            NoteLinksSection { width: parent.width; model: panel.model }
            NotePropertiesSection { width: parent.width; properties: panel.model.properties }
            BacklinksPanel {
                width: parent.width
                topPadding: 12; bottomPadding: 12
                model: Notes.backlinks("note", panel.model.noteId)
                onOpenNote: (id) => Notes.open(id)
            }
        }
    }
    MivoHairline { edge: "leading" }
}
