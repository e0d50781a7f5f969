// The notes page of the window: the notes list over the shared notes services; a row opens its
// note and a tag chip its tag page.
import QtQuick
import Mivo.Notes

NotesListView {
    anchors.fill: parent
    model: Notes.list
    onOpenNote: (id) => Notes.open(id)
    onOpenTag: (tag) => Notes.showTag(tag)
}
