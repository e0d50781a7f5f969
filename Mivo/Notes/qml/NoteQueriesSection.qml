// The query blocks of the body being edited: "Queries · <count>", then one card per block in body
// order; absent while the body holds none.
import QtQuick
import Mivo.Design
import Mivo.Notes

Column {
    id: section
    objectName: "queriesSection"
    required property NoteEditorViewModel model
    visible: section.model.queries.count > 0
    spacing: 8
    Text { text: "Queries \u00b7 " + Theme.countText(section.model.queries.count); font: Theme.font(11, Font.DemiBold); color: Theme.secondaryLabel; Accessible.role: Accessible.Heading }
    Repeater {
        model: section.model.queries
        QueryBlockCard {
            id: queryCard
            // In the section.
            readonly property NoteQueriesSection host: parent as NoteQueriesSection
            objectName: "queryCard"
            width: queryCard.host?.width ?? 0
            onOpenRow: (row) => queryCard.host?.model.queries.openRow(queryCard.index, row)
        }
    }
}
