// The archive page of the window over the shared notes services; a name opens its note.
import QtQuick
import Mivo.Notes

ArchivedNotesView {
    anchors.fill: parent
    model: Notes.archive
    onOpenNote: (id) => Notes.open(id)
}
